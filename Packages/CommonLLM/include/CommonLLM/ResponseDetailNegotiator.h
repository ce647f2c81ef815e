#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace CommonLLM {

// The service's response-detail capability, as the proxy provider needs it: which detail ("minimal" or
// "diagnostic") a request may name for a capabilities address, and the record that the service rejected
// it after all. The process-wide capability resolver of the service clients stands behind it.
class ResponseDetailNegotiator {
public:
    virtual ~ResponseDetailNegotiator() = default;

    // The raw text of the detail to send; nothing to send none. Never fails.
    virtual QCoro::Task<std::optional<QString>> negotiatedResponseDetail(QUrl capabilityURL,
                                                                         QString token) = 0;
    virtual QCoro::Task<> markMinimalResponseDetailUnsupported(QUrl capabilityURL) = 0;
};

} // namespace CommonLLM
