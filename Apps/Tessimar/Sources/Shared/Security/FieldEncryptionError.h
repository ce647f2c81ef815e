#pragma once

#include <CommonKit/Error.h>

namespace OrvoKeyboard {

// Failures of field encryption itself; keychain failures reach callers as CommonSettings::KeychainError.
class FieldEncryptionError : public CommonKit::Error {
public:
    enum class Code {
        // The cipher gave no sealed box.
        missingCombinedCiphertext,
        // The stored key is not a 256-bit key; it is left as it is.
        invalidStoredKey,
        // The system's random source gave no key.
        randomSourceFailed,
    };

    explicit FieldEncryptionError(Code code)
        : m_code(code) {}

    Code code() const { return m_code; }
    QString errorDescription() const override;
    QString technicalDescription() const override;

private:
    Code m_code;
};

} // namespace OrvoKeyboard
