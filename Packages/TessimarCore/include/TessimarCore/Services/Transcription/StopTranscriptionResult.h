#pragma once

#include <CommonKit/Completion.h>
#include <TessimarCore/Models/DictationPunctuationMode.h>
#include <TessimarCore/Models/StreamingRefineResult.h>
#include <TessimarCore/Services/Streaming/StreamingTranscriptionResult.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementCoordinator.h>
#include <TessimarCore/Services/Transcription/TranscriptionAudioAttachment.h>

#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace TessimarCore {

// What a completed stop hands to the session: the text and, at most one of them, the stored recording or
// the storage still running.
struct StopTranscriptionResult {
    // Settles with the attachment once storage ended; absent when it produced no file. Never fails.
    using PendingAudioAttachment =
        std::shared_ptr<CommonKit::Completion<std::optional<TranscriptionAudioAttachment>>>;

    // The server's early raw result while its refinement continues in the background.
    struct EarlyRawDelivery {
        StreamingTranscriptionResult whole;
        BackgroundRefinementCoordinator::Ticket ticket;
        DictationPunctuationMode punctuationMode;
        QStringList preferredLanguages;
        std::optional<QUuid> credentialGeneration;

        // The dictation's output preferences applied to a text: the Traditional Chinese variant the
        // session asked for, then the punctuation mode.
        QString normalized(const QString& text) const;
        // The late refinement checked against the raw text as a direct dictation, then normalised.
        // Throws RefineValidationError when it is rejected.
        QString validatedAlternative(const StreamingRefineResult& refinement) const;
    };

    QString text;
    std::optional<TranscriptionAudioAttachment> audioAttachment;
    PendingAudioAttachment pendingAudioAttachment;
    std::optional<EarlyRawDelivery> earlyRawDelivery;
};

} // namespace TessimarCore
