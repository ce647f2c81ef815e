// The search runs millions of digests; the low-level SHA-256 calls cost a third less than EVP per
// attempt, and the midstate of the challenge is copied instead of hashed again.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <CommonAuth/PowSolver.h>

#include <array>
#include <charconv>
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

} // namespace

PowSolver::PowSolver(double timeoutSeconds)
    : m_timeout(timeoutSeconds) {}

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
