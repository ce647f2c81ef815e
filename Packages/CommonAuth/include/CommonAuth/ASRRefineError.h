#pragma once

#include <CommonAuth/LLMProxyError.h>
#include <CommonKit/Error.h>

#include <QString>

#include <optional>

namespace CommonAuth {

// The failures of the end-to-end recognise-and-refine request.
class ASRRefineError final : public CommonKit::Error {
public:
    // In this order (the order gives each case its code).
    enum class Kind {
        unsupported,   // reason(): the service does not offer the combined request for this input
        proxy,         // proxyError(): the proxy call failed
        notConfigured, // no base address
        stillProcessing,
    };

    static ASRRefineError unsupported(QString reason);
    static ASRRefineError proxy(LLMProxyError error);
    static ASRRefineError notConfigured() { return ASRRefineError(Kind::notConfigured); }
    static ASRRefineError stillProcessing() { return ASRRefineError(Kind::stillProcessing); }

    Kind kind() const { return m_kind; }
    QString reason() const { return m_reason; }
    // The wrapped error; only for the proxy case.
    const LLMProxyError& proxyError() const { return *m_proxyError; }

    QString errorDescription() const override;
    int errorCode() const override { return static_cast<int>(m_kind); }

    // The short snake-case reason that log lines carry.
    QString stableReason() const;
    // Whether the caller should replace the failed combined request by separate recognition and
    // refinement: the service lacks the route or is not configured, or the proxy failed with status 500.
    bool shouldFallBackToLegacy() const;

private:
    explicit ASRRefineError(Kind kind)
        : m_kind(kind) {}

    Kind m_kind;
    QString m_reason;
    std::optional<LLMProxyError> m_proxyError;
};

} // namespace CommonAuth
