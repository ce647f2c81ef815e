// The search runs millions of digests; the low-level SHA-256 calls cost a third less than EVP per
// attempt, and the midstate of the challenge is copied instead of hashed again.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <CommonAuth/AuthError.h>
#include <CommonAuth/PowSolver.h>

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <charconv>
#include <chrono>
#include <openssl/sha.h>

namespace CommonAuth {
namespace {

using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

bool meetsDifficulty(const Digest& digest, int difficulty) {
    if (difficulty > 2 * SHA256_DIGEST_LENGTH)
        return false;
    const int wholeBytes = difficulty / 2;
    for (int i = 0; i < wholeBytes; ++i) {
        if (digest[i] != 0)
            return false;
    }
    return difficulty % 2 == 0 || (digest[wholeBytes] >> 4) == 0;
}

// Attempts between two looks at the clock and the cancellation: about a tenth of a millisecond.
constexpr quint64 attemptsPerCheck = 1024;

struct SearchOutcome {
    enum class Kind { found, timedOut, cancelled };
    Kind kind = Kind::found;
    quint64 nonce = 0;
};

SearchOutcome runSearch(const QByteArray& challenge, int difficulty, double timeoutSeconds,
                        const CommonKit::CancellationToken& token) {
    const auto start = std::chrono::steady_clock::now();
    for (quint64 first = 0;; first += attemptsPerCheck) {
        if (token.isCancelled())
            return {SearchOutcome::Kind::cancelled};
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() > timeoutSeconds)
            return {SearchOutcome::Kind::timedOut};
        if (const auto nonce = PowSolver::search(challenge, difficulty, first, attemptsPerCheck))
            return {SearchOutcome::Kind::found, *nonce};
    }
}

} // namespace

PowSolver::PowSolver(double timeoutSeconds)
    : m_timeout(timeoutSeconds) {}

QCoro::Task<QString> PowSolver::solve(const QString& challenge, int difficulty,
                                      CommonKit::CancellationToken token) const {
    if (difficulty < 0)
        throw AuthError::invalidResponse();
    const QByteArray bytes = challenge.toUtf8();
    const double timeout = m_timeout;
    const SearchOutcome outcome = co_await QtConcurrent::run(
        [bytes, difficulty, timeout, token] { return runSearch(bytes, difficulty, timeout, token); });
    switch (outcome.kind) {
    case SearchOutcome::Kind::timedOut:
        throw AuthError::powTimeout();
    case SearchOutcome::Kind::cancelled:
        throw CommonKit::CancelledError();
    case SearchOutcome::Kind::found:
        break;
    }
    co_return QString::number(outcome.nonce);
}

bool PowSolver::verify(const QString& challenge, const QString& nonce, int difficulty) {
    const QString digest = sha256Hex((challenge + nonce).toUtf8());
    return difficulty >= 0 && digest.startsWith(QString(difficulty, QLatin1Char('0')));
}

QString PowSolver::sha256Hex(const QByteArray& bytes) {
    Digest digest{};
    SHA256_CTX context;
    SHA256_Init(&context);
    SHA256_Update(&context, bytes.constData(), size_t(bytes.size()));
    SHA256_Final(digest.data(), &context);
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char*>(digest.data()), int(digest.size())).toHex());
}

std::optional<quint64> PowSolver::search(const QByteArray& challenge, int difficulty, quint64 first,
                                         quint64 count) {
    SHA256_CTX midstate;
    SHA256_Init(&midstate);
    SHA256_Update(&midstate, challenge.constData(), size_t(challenge.size()));
    Digest digest{};
    char decimal[24];
    for (quint64 nonce = first; nonce - first < count; ++nonce) {
        const auto written = std::to_chars(std::begin(decimal), std::end(decimal), nonce);
        SHA256_CTX context = midstate;
        SHA256_Update(&context, decimal, size_t(written.ptr - decimal));
        SHA256_Final(digest.data(), &context);
        if (meetsDifficulty(digest, difficulty))
            return nonce;
    }
    return std::nullopt;
}

} // namespace CommonAuth
