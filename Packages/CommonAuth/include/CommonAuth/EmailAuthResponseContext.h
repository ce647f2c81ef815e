#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace CommonAuth {

// What the sign-in window is told about one HTTP reply: its status and the service's request identifier
// (kept only when it is a version-4 UUID, in lower case).
struct EmailAuthResponseContext {
    std::optional<int> httpStatus;
    std::optional<QString> requestID;

    EmailAuthResponseContext(int status, const std::optional<QByteArray>& requestIdHeader);

    friend bool operator==(const EmailAuthResponseContext&, const EmailAuthResponseContext&) = default;
};

} // namespace CommonAuth
