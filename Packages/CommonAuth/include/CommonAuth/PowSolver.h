#pragma once

#include <CommonKit/CancellationToken.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace CommonAuth {

// Finds the nonce that proves work on a challenge of the authentication service: the SHA-256 of the
// challenge followed by the nonce in decimal must begin, in lower-case hexadecimal, with `difficulty`
// zero digits (16^difficulty attempts on average).
class PowSolver {
public:
    static constexpr double defaultTimeout = 30.0;

    explicit PowSolver(double timeoutSeconds = defaultTimeout);

    double timeout() const { return m_timeout; }

    // The nonce, in decimal. The search runs on a worker thread; it throws AuthError::powTimeout once it
    // has run longer than the time-out, CommonKit::CancelledError once `token` is cancelled, and
    // AuthError::invalidResponse for a negative difficulty (a challenge no search can answer).
    QCoro::Task<QString> solve(const QString& challenge, int difficulty,
                               CommonKit::CancellationToken token = {}) const;

    // True exactly when the challenge followed by the nonce meets the difficulty.
    static bool verify(const QString& challenge, const QString& nonce, int difficulty);
    // SHA-256 of the bytes as 64 lower-case hexadecimal characters.
    static QString sha256Hex(const QByteArray& bytes);
    // The first nonce in [first, first + count) that meets the difficulty, searched on the calling thread.
    static std::optional<quint64> search(const QByteArray& challenge, int difficulty, quint64 first,
                                         quint64 count);

private:
    double m_timeout;
};

} // namespace CommonAuth
