#pragma once

#include <CommonAuth/AuthDiagnosticEventName.h>
#include <CommonAuth/JsonReader.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// One entry of the incident journal. Every field is an enumerated name or passes an allow-list, so the
// journal never holds a token, an identifier or free text.
struct AuthDiagnosticEvent {
    // Milliseconds since 1970 in the file.
    QDateTime timestamp;
    AuthDiagnosticEventName name = AuthDiagnosticEventName::tokenAbsent;
    QString processRole;
    std::optional<QString> reason;
    std::optional<int> statusCode;
    std::optional<QString> tokenState;

    // The same event with every field passed through the allow-lists.
    AuthDiagnosticEvent sanitized() const;
    // Same name, role, reason, status and token state.
    bool describesSameAs(const AuthDiagnosticEvent& other) const;

    QJsonObject toJson() const;
    static AuthDiagnosticEvent fromJson(const JsonReader& reader);

    static QString acceptedProcessRole(const QString& role);
    static std::optional<QString> safeReason(const std::optional<QString>& reason);
    static std::optional<int> acceptedStatusCode(std::optional<int> statusCode);
    static std::optional<QString> acceptedTokenState(const std::optional<QString>& tokenState);

    friend bool operator==(const AuthDiagnosticEvent&, const AuthDiagnosticEvent&) = default;
};

} // namespace CommonAuth
