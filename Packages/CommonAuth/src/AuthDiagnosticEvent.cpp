#include <CommonAuth/AuthDiagnosticEvent.h>

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace CommonAuth {
namespace {

const QStringList processRoles{QStringLiteral("mac_helper"), QStringLiteral("mac_main_app"),
                               QStringLiteral("ios_main_app")};

const QStringList tokenStates{
    QStringLiteral("available"),   QStringLiteral("confirmed_absent"), QStringLiteral("storage_unavailable"),
    QStringLiteral("unavailable"), QStringLiteral("applied"),          QStringLiteral("stale"),
    QStringLiteral("absent")};

const QStringList knownReasons{
    QStringLiteral("refresh_token_expired"),
    QStringLiteral("refresh_rejected_401"),
    QStringLiteral("stale_or_unavailable"),
    QStringLiteral("storage_or_generation"),
    QStringLiteral("transport"),
    QStringLiteral("server_rejection"),
    QStringLiteral("invalid_response"),
};

const QStringList storageFailureReasons{QStringLiteral("decoding"), QStringLiteral("encoding"),
                                        QStringLiteral("coordinationUnavailable"), QStringLiteral("unknown")};

// 100 million days either side of 1970.
constexpr double maximumTimestampMilliseconds = 8.64e15;

bool isNetworkPathReason(const QString& reason) {
    static const QRegularExpression pattern(
        QStringLiteral("^(satisfied|unsatisfied)_expensive_(true|false)_constrained_(true|false)$"));
    return pattern.match(reason).hasMatch();
}

bool isKeychainStatusReason(const QString& reason) {
    static const QRegularExpression pattern(QStringLiteral(R"(^status\([+-]?\d+\)$)"));
    return pattern.match(reason).hasMatch();
}

} // namespace

QString AuthDiagnosticEvent::acceptedProcessRole(const QString& role) {
    return processRoles.contains(role) ? role : QStringLiteral("unknown");
}

std::optional<QString> AuthDiagnosticEvent::safeReason(const std::optional<QString>& reason) {
    if (!reason)
        return std::nullopt;
    if (knownReasons.contains(*reason) || isNetworkPathReason(*reason) || isKeychainStatusReason(*reason) ||
        storageFailureReasons.contains(*reason))
        return reason;
    return QStringLiteral("other");
}

std::optional<int> AuthDiagnosticEvent::acceptedStatusCode(std::optional<int> statusCode) {
    if (statusCode && *statusCode >= 100 && *statusCode <= 599)
        return statusCode;
    return std::nullopt;
}

std::optional<QString> AuthDiagnosticEvent::acceptedTokenState(const std::optional<QString>& tokenState) {
    if (!tokenState)
        return std::nullopt;
    return tokenStates.contains(*tokenState) ? *tokenState : QStringLiteral("unknown");
}

AuthDiagnosticEvent AuthDiagnosticEvent::sanitized() const {
    return {timestamp,
            name,
            acceptedProcessRole(processRole),
            safeReason(reason),
            acceptedStatusCode(statusCode),
            acceptedTokenState(tokenState)};
}

bool AuthDiagnosticEvent::describesSameAs(const AuthDiagnosticEvent& other) const {
    return name == other.name && processRole == other.processRole && reason == other.reason &&
           statusCode == other.statusCode && tokenState == other.tokenState;
}

QJsonObject AuthDiagnosticEvent::toJson() const {
    QJsonObject object{{QStringLiteral("timestamp"), double(timestamp.toMSecsSinceEpoch())},
                       {QStringLiteral("name"), authDiagnosticEventNameRawValue(name)},
                       {QStringLiteral("processRole"), processRole}};
    insertIfPresent(object, QStringLiteral("reason"), reason);
    insertIfPresent(object, QStringLiteral("statusCode"), statusCode);
    insertIfPresent(object, QStringLiteral("tokenState"), tokenState);
    return object;
}

AuthDiagnosticEvent AuthDiagnosticEvent::fromJson(const JsonReader& reader) {
    AuthDiagnosticEvent event;
    // A damaged file may hold any number; only what can be a date is read.
    const double milliseconds = reader.requiredNumber(QStringLiteral("timestamp"));
    if (!(std::fabs(milliseconds) <= maximumTimestampMilliseconds))
        reader.fail(QStringLiteral("timestamp"), QStringLiteral("not a date"));
    event.timestamp = QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC);
    const QString rawName = reader.requiredString(QStringLiteral("name"));
    const auto name = authDiagnosticEventNameFromRawValue(rawName);
    if (!name)
        reader.fail(QStringLiteral("name"), QStringLiteral("unknown event name"));
    event.name = *name;
    event.processRole = reader.requiredString(QStringLiteral("processRole"));
    event.reason = reader.optionalString(QStringLiteral("reason"));
    if (const auto status = reader.optionalInt(QStringLiteral("statusCode")))
        event.statusCode = int(std::clamp<qint64>(*status, -1, 1000));
    event.tokenState = reader.optionalString(QStringLiteral("tokenState"));
    return event;
}

} // namespace CommonAuth
