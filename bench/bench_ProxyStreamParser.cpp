// Reading a streamed chat answer: ProxyStreamParser over about 1 MB of server-sent events that arrive in
// random pieces, beside a bare reader of the same pieces that only splits on two line feeds and parses
// each payload with QJsonDocument. Goal: within 1.5x of the bare reader, and linear in the input (the
// 2 MB runs take twice the time of the 1 MB runs, within 15%).
#include <CommonLLM/ProxyStreamParser.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <benchmark/benchmark.h>

namespace {

// Events shaped like the proxy's: one content delta each, with the usual envelope.
QByteArray eventStream(qsizetype size) {
    QByteArray stream;
    const QString words[] = {QStringLiteral("The "), QStringLiteral("quick "),  QStringLiteral("brown "),
                             QStringLiteral("fox "), QStringLiteral("jumps "),  QStringLiteral("über "),
                             QStringLiteral("den "), QStringLiteral("faulen "), QStringLiteral("Hund. ")};
    for (int index = 0; stream.size() < size; ++index) {
        stream += QStringLiteral("data: {\"id\":\"chatcmpl-8f2a61c0\",\"object\":\"chat.completion.chunk\","
                                 "\"created\":1717000000,\"model\":\"orvo-large\",\"choices\":[{\"index\":0,"
                                 "\"delta\":{\"content\":\"%1\"},\"finish_reason\":null}]}\n\n")
                      .arg(words[index % 9])
                      .toUtf8();
    }
    return stream + QByteArrayLiteral("data: [DONE]\n\n");
}

// The stream cut where reads of a socket might end: pieces of 1 to 4096 bytes.
QList<QByteArray> randomPieces(const QByteArray& stream) {
    QRandomGenerator random(20240617);
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype size = random.bounded(1, 4097);
        pieces.append(stream.mid(at, size));
        at += size;
    }
    return pieces;
}

void BM_ProxyStreamParser(benchmark::State& state) {
    const QByteArray stream = eventStream(state.range(0));
    const QList<QByteArray> pieces = randomPieces(stream);
    const QString responseId = QStringLiteral("3F2A9C1B-7E5D-4A6B-8C0D-1E2F3A4B5C6D");
    for (auto _ : state) {
        CommonLLM::ProxyStreamParser parser(responseId);
        qint64 chunks = 0;
        for (const QByteArray& piece : pieces) {
            parser.append(piece);
            while (auto chunk = parser.next()) {
                benchmark::DoNotOptimize(chunk->delta);
                ++chunks;
            }
        }
        benchmark::DoNotOptimize(chunks);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_ProxyStreamParser)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

void BM_BareSplitAndParse(benchmark::State& state) {
    const QByteArray stream = eventStream(state.range(0));
    const QList<QByteArray> pieces = randomPieces(stream);
    for (auto _ : state) {
        QByteArray buffer;
        qint64 documents = 0;
        for (const QByteArray& piece : pieces) {
            buffer += piece;
            qsizetype start = 0;
            qsizetype end = 0;
            while ((end = buffer.indexOf("\n\n", start)) >= 0) {
                const QJsonDocument document =
                    QJsonDocument::fromJson(buffer.mid(start + 6, end - start - 6));
                benchmark::DoNotOptimize(document);
                ++documents;
                start = end + 2;
            }
            buffer.remove(0, start);
        }
        benchmark::DoNotOptimize(documents);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_BareSplitAndParse)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
