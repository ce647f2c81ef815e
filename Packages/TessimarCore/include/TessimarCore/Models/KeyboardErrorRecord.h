#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace TessimarCore {

// A self-contained diagnostic record of one failure of a keyboard front end. Its JSON keys are the field
// names as written here (not snake case); dates are ISO-8601 with milliseconds, identifiers UUID text.
struct KeyboardErrorRecord {
    QUuid id;
    QDateTime timestamp;
    QString errorType;
    // The stage of the keyboard's work in which it happened.
    QString errorStage;
    std::optional<QString> errorCode;
    QString message;
    QString appVersion;
    std::optional<QUuid> sessionId;
    QMap<QString, QString> tags;

    // "errorCode" and "sessionId" are left out when absent.
    QJsonObject toJson() const;
    // Every key but "errorCode" and "sessionId" is required; throws CommonKit::DecodingError.
    static KeyboardErrorRecord fromJson(const QJsonObject& json);

    friend bool operator==(const KeyboardErrorRecord&, const KeyboardErrorRecord&) = default;
};

} // namespace TessimarCore
