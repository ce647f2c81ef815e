// The LLM proxy's server-sent events, read as they arrive in pieces.
#include "FuzzInput.h"

#include <CommonLLM/ProxyStreamParser.h>

#include <algorithm>
#include <vector>

namespace {

using CommonLLM::ProxyStreamParser;
using CommonLLM::StreamChunk;

bool sameChunk(const StreamChunk& a, const StreamChunk& b) {
    return a.id == b.id && a.delta == b.delta && a.finishReason == b.finishReason && a.usage == b.usage;
}

// Every chunk the stream gives, its bytes handed over `pieceSize` at a time.
std::vector<StreamChunk> chunks(const QByteArray& stream, qsizetype pieceSize) {
    ProxyStreamParser parser(QStringLiteral("R"));
    std::vector<StreamChunk> result;
    for (qsizetype at = 0; at < stream.size(); at += pieceSize) {
        parser.append(QByteArrayView(stream).sliced(at, std::min(pieceSize, stream.size() - at)));
        while (auto chunk = parser.next())
            result.push_back(std::move(*chunk));
    }
    while (auto chunk = parser.next())
        result.push_back(std::move(*chunk));
    FuzzInput::check(
        std::all_of(result.begin(), result.end(), [](const StreamChunk& c) { return c.id == "R"; }),
        "answer id");
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte says how the network cut the stream; the chunks must not depend on it.
    const qsizetype pieceSize = 1 + data[0] % 64;
    const QByteArray stream = FuzzInput::bytes(data + 1, size - 1);
    const std::vector<StreamChunk> whole = chunks(stream, std::max<qsizetype>(stream.size(), 1));
    const std::vector<StreamChunk> pieces = chunks(stream, pieceSize);
    FuzzInput::check(std::equal(whole.begin(), whole.end(), pieces.begin(), pieces.end(), sameChunk),
                     "same chunks whatever the pieces");
    return 0;
}
