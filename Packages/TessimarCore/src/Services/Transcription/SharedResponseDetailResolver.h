#pragma once

#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <TessimarCore/Services/Streaming/StreamingResponseDetailResolver.h>

namespace TessimarCore {

// The process's response-detail capability resolver of the service clients, as the streaming client
// asks it.
class SharedResponseDetailResolver final : public StreamingResponseDetailResolver {
public:
    std::optional<QUrl> capabilityURL(const QUrl& socketURL) const override {
        return CommonAuth::ResponseDetailCapabilityResolver::asrCapabilityURL(socketURL);
    }
    QCoro::Task<std::optional<Detail>> negotiatedResponseDetail(std::optional<QUrl> capabilityURL,
                                                                QString token) override {
        const std::optional<CommonAuth::BackendResponseDetail> detail =
            co_await CommonAuth::ResponseDetailCapabilityResolver::shared().negotiatedResponseDetail(
                std::move(capabilityURL), std::move(token));
        if (!detail)
            co_return std::nullopt;
        co_return *detail == CommonAuth::BackendResponseDetail::minimal ? Detail::minimal
                                                                        : Detail::diagnostic;
    }
    QCoro::Task<> markMinimalResponseDetailUnsupported(std::optional<QUrl> capabilityURL) override {
        CommonAuth::ResponseDetailCapabilityResolver::shared().markMinimalResponseDetailUnsupported(
            capabilityURL);
        co_return;
    }
};

} // namespace TessimarCore
