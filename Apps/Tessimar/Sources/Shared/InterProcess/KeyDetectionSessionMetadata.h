#pragma once

#include <QUuid>
#include <QVariantMap>

#include <optional>

namespace OrvoKeyboard {

// The key-detection session a notification belongs to, carried in its user info as "sessionID" (UUID
// text) and "protocolVersion" (an integer). Both programs write version 2.
struct KeyDetectionSessionMetadata {
    static constexpr qint64 currentProtocolVersion = 2;

    QUuid sessionID;
    qint64 protocolVersion = currentProtocolVersion;

    // Nothing unless "sessionID" is UUID text and "protocolVersion" an integer; the version is not checked.
    static std::optional<KeyDetectionSessionMetadata>
    fromUserInfo(const std::optional<QVariantMap>& userInfo);
    static bool containsSessionFields(const std::optional<QVariantMap>& userInfo);
    QVariantMap userInfo() const;

    friend bool operator==(const KeyDetectionSessionMetadata&, const KeyDetectionSessionMetadata&) = default;
};

} // namespace OrvoKeyboard
