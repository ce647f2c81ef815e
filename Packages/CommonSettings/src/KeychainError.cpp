#include <CommonSettings/KeychainError.h>

namespace CommonSettings {

QString KeychainError::errorDescription() const {
    switch (m_code) {
    case Code::unexpectedStatus:
        return QStringLiteral("Keychain error: %1").arg(m_status);
    case Code::itemNotFound:
        return QStringLiteral("Item not found in keychain");
    case Code::duplicateItem:
        return QStringLiteral("Item already exists in keychain");
    case Code::encodingError:
        return QStringLiteral("Failed to encode data");
    case Code::decodingError:
        return QStringLiteral("Failed to decode data");
    }
    return {};
}

} // namespace CommonSettings
