#pragma once

#include <CommonKit/Error.h>

namespace CommonSettings {

// Failures of the keychain wrapper. Status codes follow the platform keychain's numbering so that callers
// and logs read the same on every system; the Secret Service conditions map onto them (see Status).
class KeychainError : public CommonKit::Error {
public:
    enum class Code { unexpectedStatus, itemNotFound, duplicateItem, encodingError, decodingError };

    // Status codes reported with unexpectedStatus.
    struct Status {
        static constexpr qint32 notAvailable = -25291;          // no Secret Service, or it did not answer
        static constexpr qint32 authorizationFailed = -25293;   // access refused
        static constexpr qint32 interactionNotAllowed = -25308; // the collection is locked
        static constexpr qint32 internalComponent = -2070;      // anything else the service reported
    };

    static KeychainError unexpectedStatus(qint32 status) {
        return KeychainError(Code::unexpectedStatus, status);
    }
    static KeychainError itemNotFound() { return KeychainError(Code::itemNotFound); }
    static KeychainError duplicateItem() { return KeychainError(Code::duplicateItem); }
    static KeychainError encodingError() { return KeychainError(Code::encodingError); }
    static KeychainError decodingError() { return KeychainError(Code::decodingError); }

    Code code() const { return m_code; }
    qint32 status() const { return m_status; }
    bool isLocked() const {
        return m_code == Code::unexpectedStatus && m_status == Status::interactionNotAllowed;
    }

    QString errorDescription() const override;

private:
    explicit KeychainError(Code code, qint32 status = 0)
        : m_code(code)
        , m_status(status) {}

    Code m_code;
    qint32 m_status;
};

} // namespace CommonSettings
