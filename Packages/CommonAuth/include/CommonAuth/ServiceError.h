#pragma once

#include <CommonKit/Error.h>

#include <QString>

#include <exception>
#include <utility>

namespace CommonAuth {

// The shape the service clients' errors share: a case of `Kind` and the payload fields some cases
// carry (an HTTP status, a text, the underlying error). Each error names its cases and texts itself.
template <typename Kind>
class ServiceError : public CommonKit::Error {
public:
    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    QString message() const { return m_message; }
    std::exception_ptr underlying() const { return m_underlying; }
    int errorCode() const override { return static_cast<int>(m_kind); }

protected:
    explicit ServiceError(Kind kind, int statusCode = 0, QString message = {},
                          std::exception_ptr underlying = nullptr)
        : m_kind(kind)
        , m_statusCode(statusCode)
        , m_message(std::move(message))
        , m_underlying(std::move(underlying)) {}

    // Same case and equal payloads; an error that wraps an underlying error equals nothing, since the
    // wrapped errors cannot be compared.
    bool hasSamePayload(const ServiceError& other) const {
        return m_kind == other.m_kind && !m_underlying && !other.m_underlying &&
               m_statusCode == other.m_statusCode && m_message == other.m_message;
    }

private:
    Kind m_kind;
    int m_statusCode;
    QString m_message;
    std::exception_ptr m_underlying;
};

} // namespace CommonAuth
