#pragma once

#include <CommonAuth/JsonReader.h>

#include <QString>

#include <optional>

namespace CommonAuth {

// The reply of "platform-auth/delete-account"; every field optional, so an empty object reads.
struct DeleteAccountResponse {
    std::optional<bool> deleted;
    std::optional<QString> bundleId;
    std::optional<QString> deactivatedAt;
    std::optional<qint64> sessionsInvalidated;
    std::optional<QString> message;

    static DeleteAccountResponse fromJson(const JsonReader& reader) {
        return {reader.optionalBool(QStringLiteral("deleted")),
                reader.optionalString(QStringLiteral("bundle_id")),
                reader.optionalString(QStringLiteral("deactivated_at")),
                reader.optionalInt(QStringLiteral("sessions_invalidated")),
                reader.optionalString(QStringLiteral("message"))};
    }

    friend bool operator==(const DeleteAccountResponse&, const DeleteAccountResponse&) = default;
};

} // namespace CommonAuth
