#include <Shared/Security/FieldEncryptionError.h>

#include <QCoreApplication>

namespace OrvoKeyboard {

QString FieldEncryptionError::errorDescription() const {
    switch (m_code) {
    case Code::missingCombinedCiphertext:
        return QStringLiteral("AES-GCM encryption did not return combined ciphertext");
    case Code::invalidStoredKey:
        return QCoreApplication::translate("OrvoKeyboard", "The stored encryption key is damaged.");
    case Code::randomSourceFailed:
        return QCoreApplication::translate("OrvoKeyboard", "No encryption key could be made.");
    }
    return {};
}

QString FieldEncryptionError::technicalDescription() const {
    switch (m_code) {
    case Code::missingCombinedCiphertext:
        return QStringLiteral("missingCombinedCiphertext");
    case Code::invalidStoredKey:
        return QStringLiteral("invalidStoredKey");
    case Code::randomSourceFailed:
        return QStringLiteral("randomSourceFailed");
    }
    return {};
}

} // namespace OrvoKeyboard
