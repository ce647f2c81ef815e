#include <CommonAuth/PlatformCredentialCoordinationError.h>
#include <CommonAuth/PlatformTokenStorageFailure.h>
#include <CommonSettings/KeychainError.h>

namespace CommonAuth {

PlatformTokenStorageFailure PlatformTokenStorageFailure::from(const std::exception_ptr& error) {
    using CommonSettings::KeychainError;
    try {
        std::rethrow_exception(error);
    } catch (const PlatformCredentialCoordinationError&) {
        return {Kind::coordinationUnavailable};
    } catch (const KeychainError& keychainError) {
        switch (keychainError.code()) {
        case KeychainError::Code::unexpectedStatus:
            return {Kind::status, keychainError.status()};
        case KeychainError::Code::encodingError:
            return {Kind::encoding};
        case KeychainError::Code::decodingError:
            return {Kind::decoding};
        case KeychainError::Code::itemNotFound:
        case KeychainError::Code::duplicateItem:
            return {Kind::unknown};
        }
    } catch (...) {
    }
    return {Kind::unknown};
}

QString PlatformTokenStorageFailure::description() const {
    switch (kind) {
    case Kind::status:
        return QStringLiteral("status(%1)").arg(status);
    case Kind::decoding:
        return QStringLiteral("decoding");
    case Kind::encoding:
        return QStringLiteral("encoding");
    case Kind::coordinationUnavailable:
        return QStringLiteral("coordinationUnavailable");
    case Kind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace CommonAuth
