#pragma once

#include <TessimarCore/Models/DictationPunctuationMode.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementCoordinator.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace TessimarCore {

// What a late, background refinement of an early raw result needs to reach the saved history record.
// Deliberately not comparable: the transcription service notifies on every write of one.
struct BackgroundRefinementContext {
    // Reads the punctuation setting and the preferred languages now.
    BackgroundRefinementContext(QString accountID, BackgroundRefinementCoordinator* coordinator,
                                std::optional<QUuid> credentialGeneration);

    QString accountID;
    QPointer<BackgroundRefinementCoordinator> coordinator;
    DictationPunctuationMode punctuationMode;
    QStringList preferredLanguages;
    std::optional<QUuid> credentialGeneration;
};

} // namespace TessimarCore
