#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace TessimarCore {

// What the streaming client needs of the process's response-detail capability resolver (which belongs to
// the service clients): the capabilities address of a socket address, the detail to ask for, and the
// record that the service rejected it. The transcription session service hands the client an adapter
// over the shared resolver.
class StreamingResponseDetailResolver {
public:
    // The response detail a session asks for, sent as "minimal" or "diagnostic".
    enum class Detail { minimal, diagnostic };

    virtual ~StreamingResponseDetailResolver() = default;

    // The socket address with the path "/v1/capabilities", no query or fragment, "wss" as "https" and
    // "ws" as "http"; nothing when the address cannot be split.
    virtual std::optional<QUrl> capabilityURL(const QUrl& socketURL) const = 0;
    // The detail to request with this token, or nothing to request none. Never fails.
    virtual QCoro::Task<std::optional<Detail>> negotiatedResponseDetail(std::optional<QUrl> capabilityURL,
                                                                        QString token) = 0;
    // Remembers for a while that the service at that address does not support the minimal detail.
    virtual QCoro::Task<> markMinimalResponseDetailUnsupported(std::optional<QUrl> capabilityURL) = 0;

    static QString rawValue(Detail detail) {
        return detail == Detail::minimal ? QStringLiteral("minimal") : QStringLiteral("diagnostic");
    }
};

} // namespace TessimarCore
