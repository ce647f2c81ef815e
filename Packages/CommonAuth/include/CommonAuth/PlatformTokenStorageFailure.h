#pragma once

#include <QString>

#include <exception>

namespace CommonAuth {

// Why the platform credential could not be read or changed.
struct PlatformTokenStorageFailure {
    enum class Kind { status, decoding, encoding, coordinationUnavailable, unknown };

    Kind kind = Kind::unknown;
    // The keychain status of `status`.
    qint32 status = 0;

    static PlatformTokenStorageFailure from(const std::exception_ptr& error);
    // "status(-25308)", "decoding", "encoding", "coordinationUnavailable" or "unknown": the form the
    // incident journal accepts as a reason.
    QString description() const;

    friend bool operator==(const PlatformTokenStorageFailure&, const PlatformTokenStorageFailure&) = default;
};

} // namespace CommonAuth
