#pragma once

#include <CommonAuth/DictationRefineRequest.h>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace CommonAuth {

// A voice edit: rewrite the selected text by a spoken instruction.
struct EditRefineRequest {
    static inline const QString kind = QStringLiteral("edit");

    QString selectedText;
    QString voiceInstruction;
    std::optional<QString> modelHint;
    std::optional<QString> clientVersion = defaultRefineClientVersion();
    std::optional<QUuid> clientSessionID;

    QJsonObject toJson() const;
};

} // namespace CommonAuth
