// Proof-of-work search speed beside bare SHA-256 of the same inputs (the challenge followed by each
// nonce in decimal), in hashes per second. The search should stay within 1.3x of the bare digests.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <CommonAuth/PowSolver.h>

#include <benchmark/benchmark.h>
#include <charconv>
#include <cstring>
#include <openssl/sha.h>

namespace {

const QByteArray challenge = QByteArrayLiteral("3f2a9c1b7e5d4a6b8c0d1e2f3a4b5c6d");
constexpr quint64 batch = 10'000;
// 64 zero digits: practically never met, so every attempt of a batch runs.
constexpr int unreachableDifficulty = 64;

void BM_PowSolverSearch(benchmark::State& state) {
    quint64 next = 0;
    for (auto _ : state) {
        auto found = CommonAuth::PowSolver::search(challenge, unreachableDifficulty, next, batch);
        benchmark::DoNotOptimize(found);
        next += batch;
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * batch));
}
BENCHMARK(BM_PowSolverSearch);

void BM_RawOpenSslSha256(benchmark::State& state) {
    char input[128];
    std::memcpy(input, challenge.constData(), size_t(challenge.size()));
    unsigned char digest[SHA256_DIGEST_LENGTH];
    quint64 next = 0;
    for (auto _ : state) {
        for (quint64 nonce = next; nonce < next + batch; ++nonce) {
            const auto end = std::to_chars(input + challenge.size(), std::end(input), nonce).ptr;
            SHA256_CTX context;
            SHA256_Init(&context);
            SHA256_Update(&context, input, size_t(end - input));
            SHA256_Final(digest, &context);
            benchmark::DoNotOptimize(digest);
        }
        next += batch;
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * batch));
}
BENCHMARK(BM_RawOpenSslSha256);

} // namespace

BENCHMARK_MAIN();
