#pragma once

#include <CommonKit/Error.h>

#include <QString>
#include <QtGlobal>

#include <exception>
#include <utility>

namespace CommonAuth {

// The failures of the temporary-upload client.
class TempOSSError final : public CommonKit::Error {
public:
    // In this order (the order gives each case its code).
    enum class Kind {
        uploadFailed,           // message(): the storage refused the upload
        serverError,            // statusCode(), message(): a presign reply with an unexpected status
        networkError,           // underlying()
        fileTooLarge,           // maxSize(): the limit in bytes
        unsupportedContentType, // message(): the content type
        notConfigured,
        unauthorized,
        invalidResponse,
    };

    static TempOSSError uploadFailed(QString message) {
        return TempOSSError(Kind::uploadFailed, 0, std::move(message));
    }
    static TempOSSError serverError(int statusCode, QString message) {
        return TempOSSError(Kind::serverError, statusCode, std::move(message));
    }
    static TempOSSError networkError(std::exception_ptr underlying) {
        return TempOSSError(Kind::networkError, 0, {}, std::move(underlying));
    }
    static TempOSSError fileTooLarge(qint64 maxSize) {
        TempOSSError error(Kind::fileTooLarge);
        error.m_maxSize = maxSize;
        return error;
    }
    static TempOSSError unsupportedContentType(QString contentType) {
        return TempOSSError(Kind::unsupportedContentType, 0, std::move(contentType));
    }
    static TempOSSError notConfigured() { return TempOSSError(Kind::notConfigured); }
    static TempOSSError unauthorized() { return TempOSSError(Kind::unauthorized); }
    static TempOSSError invalidResponse() { return TempOSSError(Kind::invalidResponse); }

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    QString message() const { return m_message; }
    qint64 maxSize() const { return m_maxSize; }
    std::exception_ptr underlying() const { return m_underlying; }

    QString errorDescription() const override;
    int errorCode() const override { return static_cast<int>(m_kind); }

    // Same case and equal payloads; a networkError equals nothing, not even itself.
    friend bool operator==(const TempOSSError& a, const TempOSSError& b);

private:
    explicit TempOSSError(Kind kind, int statusCode = 0, QString message = {},
                          std::exception_ptr underlying = nullptr)
        : m_kind(kind)
        , m_statusCode(statusCode)
        , m_message(std::move(message))
        , m_underlying(std::move(underlying)) {}

    Kind m_kind;
    int m_statusCode;
    QString m_message;
    qint64 m_maxSize = 0;
    std::exception_ptr m_underlying;
};

} // namespace CommonAuth
