#pragma once

#include <CommonAuth/ServiceError.h>

#include <QString>
#include <QtGlobal>

#include <exception>
#include <utility>

namespace CommonAuth {

// The cases of TempOSSError, in this order (the order gives each case its code).
enum class TempOSSErrorKind {
    uploadFailed,           // message(): the storage refused the upload
    serverError,            // statusCode(), message(): a presign reply with an unexpected status
    networkError,           // underlying()
    fileTooLarge,           // maxSize(): the limit in bytes
    unsupportedContentType, // message(): the content type
    notConfigured,
    unauthorized,
    invalidResponse,
};

// The failures of the temporary-upload client.
class TempOSSError final : public ServiceError<TempOSSErrorKind> {
public:
    using Kind = TempOSSErrorKind;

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

    qint64 maxSize() const { return m_maxSize; }

    QString errorDescription() const override;

    // Same case and equal payloads; a networkError equals nothing, not even itself.
    friend bool operator==(const TempOSSError& a, const TempOSSError& b);

private:
    using ServiceError::ServiceError;

    qint64 m_maxSize = 0;
};

} // namespace CommonAuth
