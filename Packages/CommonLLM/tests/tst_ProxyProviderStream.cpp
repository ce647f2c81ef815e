#include "LLMTestSupport.h"

#include <CommonKit/CancellationToken.h>
#include <CommonKit/URLError.h>
#include <CommonLLM/ProxyProvider.h>
#include <CommonLLM/ProxyStreamParser.h>
#include <TestSupport/TestMain.h>

#include <QRandomGenerator>
#include <QSignalSpy>

using namespace CommonLLM;
using TestSupport::await;
using TestSupport::StandInLLMProxy;
using TestSupport::StandInReply;

namespace {

QString describe(const StreamChunk& chunk) {
    QString text;
    if (const auto content = chunk.textContent())
        text = QStringLiteral("content:") + *content;
    else if (const auto call = chunk.toolCall())
        text = QStringLiteral("tool:%1/%2/%3").arg(call->id, call->name, call->arguments);
    else
        text = QStringLiteral("empty");
    if (chunk.finishReason)
        text += QStringLiteral(" finish:") + chunk.finishReason->rawValue();
    if (chunk.usage)
        text += QStringLiteral(" usage:%1/%2/%3")
                    .arg(chunk.usage->promptTokens)
                    .arg(chunk.usage->completionTokens)
                    .arg(chunk.usage->totalTokens);
    return text;
}

QStringList describe(const QList<StreamChunk>& chunks) {
    QStringList lines;
    for (const auto& chunk : chunks)
        lines.append(describe(chunk));
    return lines;
}

QByteArray payload(const char* json) {
    return StandInLLMProxy::rawEvent(QByteArray(json));
}

// A stream as the proxy writes it: comments and named events among the data, characters of two to four
// bytes, a tool call, a usage report on its own and the end marker.
QByteArray recordedStream() {
    return QByteArrayLiteral(": keep-alive\n\n") + StandInLLMProxy::contentEvent(QStringLiteral("Grüße")) +
           QByteArrayLiteral("event: ping\ndata: {}\n\n") +
           StandInLLMProxy::contentEvent(QStringLiteral(", 世界 🙂")) +
           payload(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function",)"
                   R"("function":{"name":"lookup","arguments":"{}"}}]}}]})") +
           payload(R"({"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":4,"total_tokens":13}})") +
           payload(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})") + StandInLLMProxy::doneEvent();
}

const QStringList recordedChunks{QStringLiteral("content:Grüße"), QStringLiteral("content:, 世界 🙂"),
                                 QStringLiteral("tool:call_1/lookup/{}"), QStringLiteral("empty finish:stop"),
                                 QStringLiteral("empty finish:stop usage:9/4/13")};

ChatRequest chat() {
    return {{LLMMessage::user("hi")}, std::nullopt, ChatOptions::streaming()};
}

// Parses `bytes` fed in the given pieces.
QStringList parse(const QList<QByteArray>& pieces) {
    ProxyStreamParser parser(QStringLiteral("R"));
    QList<StreamChunk> chunks;
    for (const QByteArray& piece : pieces) {
        parser.append(piece);
        while (auto chunk = parser.next())
            chunks.append(*chunk);
    }
    return describe(chunks);
}

} // namespace

class tst_ProxyProviderStream : public QObject {
    Q_OBJECT

    // A provider without an accelerated base against the normal stand-in.
    struct Single : ProxyHarness {
        std::shared_ptr<ProxyProvider> provider;
        Single() {
            useAccelerated = false;
            provider = makeProvider();
        }
        Collected stream(const StandInReply& reply) {
            normal.enqueue("POST", StandInLLMProxy::chatRoute(), reply);
            return collect(provider->stream(chat()));
        }
    };

private Q_SLOTS:
    void recordedStreamEverySplitPointInTheParser() {
        const QByteArray bytes = recordedStream();
        QCOMPARE(parse({bytes}), recordedChunks);
        for (qsizetype at = 1; at < bytes.size(); ++at)
            QCOMPARE(parse({bytes.left(at), bytes.mid(at)}), recordedChunks);
        QList<QByteArray> single;
        for (const char byte : bytes)
            single.append(QByteArray(1, byte));
        QCOMPARE(parse(single), recordedChunks);
    }

    // The same recorded stream served by the stand-in cut at every byte, the second part written later.
    // Several exchanges run at once; every one must give the same chunks, so their order does not matter.
    void recordedStreamEverySplitPointOverTheWire() {
        Single harness;
        const QByteArray bytes = recordedStream();
        constexpr qsizetype together = 6;
        for (qsizetype first = 1; first < bytes.size(); first += together) {
            std::vector<ChunkStream> streams;
            for (qsizetype at = first; at < std::min(first + together, bytes.size()); ++at) {
                harness.normal.enqueue("POST", StandInLLMProxy::chatRoute(),
                                       StandInReply::streamed(200,
                                                              {{bytes.left(at), std::chrono::milliseconds(0)},
                                                               {bytes.mid(at), std::chrono::milliseconds(2)}},
                                                              StandInReply::StreamEnd::complete,
                                                              "text/event-stream"));
                streams.push_back(harness.provider->stream(chat()));
            }
            for (auto& stream : streams) {
                const Collected received = collect(std::move(stream));
                QVERIFY2(!received.error, qPrintable(QStringLiteral("splits from %1").arg(first)));
                QCOMPARE(describe(received.chunks), recordedChunks);
                const QString id = received.chunks.first().id;
                QCOMPARE(id.size(), 36);
                QVERIFY(std::all_of(received.chunks.begin(), received.chunks.end(),
                                    [&](const StreamChunk& chunk) { return chunk.id == id; }));
            }
        }
        QCOMPARE(harness.chatRequests(harness.normal), bytes.size() - 1);
    }

    void exchange() {
        Single harness;
        ChatRequest request = chat();
        request.messages = {LLMMessage::user(
            {AudioContent::fromUrl(QUrl("https://cdn.example.org/a.ogg"), "audio/ogg", 2.0)})};
        request.options = ChatOptions::defaults().omittingModel(true);
        request.options.reportAudioDuration = true;
        harness.normal.enqueue("POST", StandInLLMProxy::chatRoute(),
                               StandInLLMProxy::eventStream({recordedStream()}));
        const Collected received = collect(harness.provider->stream(request));
        QCOMPARE(describe(received.chunks), recordedChunks);
        const auto sent = harness.normal.requests(StandInLLMProxy::chatRoute()).first();
        QCOMPARE(sent.header("Accept"), QByteArray("text/event-stream"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.bearerToken(), QByteArray("proxy-token"));
        QCOMPARE(sent.jsonBody().value("stream"), QJsonValue(true));
        QVERIFY(!sent.jsonBody().contains("response_detail"));
        QVERIFY(!sent.hasHeader("x-orvo-audio-duration-ms"));
        QCOMPARE(harness.normal.requestCount(StandInLLMProxy::capabilitiesRoute()), 0);
    }

    void carriageReturnsEndNoEvent() {
        Single harness;
        QByteArray crlf = recordedStream();
        crlf.replace("\n\n", "\r\n\r\n");
        const Collected received = harness.stream(StandInLLMProxy::eventStream({crlf}));
        QVERIFY(received.chunks.isEmpty());
        QVERIFY(!received.error);
    }

    void bytesThatAreNotUtf8CostTheirEventOnly() {
        Single harness;
        const QByteArray broken =
            QByteArrayLiteral("data: {\"choices\":\xff[{\"delta\":{\"content\":\"lost\"}}]}\n\n");
        const QByteArray replaced =
            QByteArrayLiteral("data: {\"choices\":[{\"delta\":{\"content\":\"a\xc3\"}}]}\n\n");
        const Collected received = harness.stream(StandInLLMProxy::eventStream(
            {StandInLLMProxy::contentEvent("before"), broken, replaced,
             StandInLLMProxy::contentEvent("after"), StandInLLMProxy::doneEvent()}));
        QCOMPARE(describe(received.chunks), (QStringList{"content:before", QStringLiteral("content:a\ufffd"),
                                                         "content:after", "empty finish:stop"}));
    }

    void doneCarriesTheLastUsage() {
        Single harness;
        const Collected onlyDone =
            harness.stream(StandInLLMProxy::eventStream({StandInLLMProxy::doneEvent()}));
        QCOMPARE(describe(onlyDone.chunks), QStringList{"empty finish:stop"});
        QCOMPARE(onlyDone.chunks.first().id.size(), 36);

        const Collected usage = harness.stream(StandInLLMProxy::eventStream(
            {payload(R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})"),
             StandInLLMProxy::contentEvent("x"),
             payload(R"({"usage":{"prompt_tokens":5,"completion_tokens":2.5}})"),
             StandInLLMProxy::doneEvent()}));
        QCOMPARE(describe(usage.chunks), (QStringList{"content:x", "empty finish:stop usage:5/0/0"}));
    }

    void firstQualifyingToolCall() {
        Single harness;
        const Collected received = harness.stream(StandInLLMProxy::eventStream(
            {payload(R"({"choices":[{"delta":{"tool_calls":[{"type":"code","function":{"name":"no"}},)"
                     R"({"id":"c2","function":{"name":"yes","arguments":"{\u0022a\u0022:1}"}},)"
                     R"({"id":"c3","type":"function","function":{"name":"later"}}]}}]})"),
             payload(
                 R"({"choices":[{"delta":{"tool_calls":[{"type":"function","function":{"arguments":"more"}}]}}]})"),
             payload(
                 R"({"choices":[{"delta":{"tool_calls":[{"id":"c4","type":"function"}],"content":"text"}}]})"),
             StandInLLMProxy::doneEvent()}));
        QCOMPARE(describe(received.chunks),
                 (QStringList{R"(tool:c2/yes/{"a":1})", "tool://more", "content:text", "empty finish:stop"}));
    }

    void endWithoutDone() {
        Single harness;
        const LogCapture capture;
        const Collected received = harness.stream(StandInLLMProxy::eventStream(
            {StandInLLMProxy::contentEvent("a"), StandInLLMProxy::contentEvent("b"),
             QByteArrayLiteral("data: {\"choices\":[{\"delta\":{\"content\":\"unfinished\"}}]}")}));
        QCOMPARE(describe(received.chunks), (QStringList{"content:a", "content:b"}));
        QVERIFY(!received.error);
        QVERIFY(capture.log->contains("Stream ended without [DONE]. Chunks received: 2"));
    }

    // The body stops short of its announced length: the connection closed in the middle of the answer.
    void abruptCloseEndsWithTheError() {
        Single harness;
        const Collected received = harness.stream(StandInReply::truncatedBody(
            200, StandInLLMProxy::contentEvent("a") + StandInLLMProxy::contentEvent("b") + "data: {\"cho"));
        QCOMPARE(describe(received.chunks), (QStringList{"content:a", "content:b"}));
        const auto error = received.errorAs<CommonKit::URLError>();
        QVERIFY(error);
        QVERIFY(error->isConnectionLost());
    }

    void droppedReaderClosesTheConnection() {
        Single harness;
        QSignalSpy closed(&harness.normal, &TestSupport::StandInBackEnd::connectionClosed);
        harness.normal.enqueue("POST", StandInLLMProxy::chatRoute(),
                               StandInLLMProxy::eventStream({StandInLLMProxy::contentEvent("first")},
                                                            std::chrono::milliseconds(0),
                                                            StandInReply::StreamEnd::stall));
        auto stream = harness.provider->stream(chat());
        QCOMPARE(describe(*await(stream->next())), QStringLiteral("content:first"));
        QVERIFY(closed.isEmpty());
        stream.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!closed.isEmpty(), 10'000);
        QCOMPARE(closed.first().first().toLongLong(),
                 harness.normal.requests(StandInLLMProxy::chatRoute()).first().sequence);
    }

    void refusedStatuses_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("429") << 429 << QByteArray("slow down") << "slow down";
        QTest::newRow("201") << 201 << QByteArray() << "";
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"expired"})") << R"({"error":"expired"})";
        QTest::newRow("long body") << 500 << QByteArray(5000, 'x') << QString(1001, QLatin1Char('x'));
        QTest::newRow("cut character")
            << 500 << QByteArray(1000, 'x') + "\xc3\xa9" + QByteArray(100, 'y') << "Stream request failed";
        QTest::newRow("not UTF-8") << 503 << QByteArray("\xff") << "Stream request failed";
    }

    void refusedStatuses() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        Single harness;
        const LogCapture capture;
        const Collected received = harness.stream(StandInReply::bytes(status, body, "text/plain"));
        QVERIFY(received.chunks.isEmpty());
        // A refused credential is a kind of its own: nothing but a new sign-in helps.
        QCOMPARE(*received.errorAs<LLMError>(),
                 status == 401 ? LLMError::unauthorized(message) : LLMError::serverError(status, message));
        QCOMPARE(harness.chatRequests(harness.normal), 1);
        QVERIFY(!capture.log->contains("Accelerated stream failed"));
    }

    // A refusal whose reply stays open: the message is taken once it holds more than 1,000 bytes, with
    // no wait for bytes beyond them (the provider's idle limit of 60 s is far past the await's).
    void longRefusalStreamed_data() {
        QTest::addColumn<QList<StandInReply::Piece>>("pieces");
        using Pieces = QList<StandInReply::Piece>;
        const auto pause = std::chrono::milliseconds(50);
        Pieces trickle;
        for (int piece = 0; piece < 5; ++piece)
            trickle.append({QByteArray(700, 'z'), std::chrono::milliseconds(1)});
        QTest::newRow("body keeps coming") << trickle;
        QTest::newRow("1,001 bytes at once") << Pieces{{QByteArray(1001, 'z')}};
        QTest::newRow("last piece reaches 1,001")
            << Pieces{{QByteArray(700, 'z')}, {QByteArray(301, 'z'), pause}};
        QTest::newRow("last piece passes 1,001")
            << Pieces{{QByteArray(1000, 'z')}, {QByteArray(40, 'z'), pause}};
    }

    void longRefusalStreamed() {
        QFETCH(QList<StandInReply::Piece>, pieces);
        Single harness;
        QSignalSpy closed(&harness.normal, &TestSupport::StandInBackEnd::connectionClosed);
        const Collected received = harness.stream(StandInReply::streamed(
            502, pieces, StandInReply::StreamEnd::stall, QByteArrayLiteral("text/plain")));
        QVERIFY(received.chunks.isEmpty());
        QCOMPARE(*received.errorAs<LLMError>(), LLMError::serverError(502, QString(1001, QLatin1Char('z'))));
        // The reply that stays open is closed by the client, not left to the server.
        QTRY_VERIFY_WITH_TIMEOUT(!closed.isEmpty(), 10'000);
    }

    // Which failures of the accelerated base send the stream to the normal base.
    void fallback_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<bool>("retried");
        for (const auto& [kind, retriable] : QList<std::pair<QByteArray, bool>>{{"503", true},
                                                                                {"lost connection", true},
                                                                                {"transfer time-out", true},
                                                                                {"400", false},
                                                                                {"401", false},
                                                                                {"429", false}}) {
            QTest::addRow("%s, switch on", kind.constData()) << kind << true << retriable;
            QTest::addRow("%s, switch off", kind.constData()) << kind << false << false;
        }
    }

    void fallback() {
        QFETCH(QByteArray, kind);
        QFETCH(bool, switchOn);
        QFETCH(bool, retried);
        ProxyHarness harness;
        harness.fallbackEnabled = switchOn;
        const LogCapture capture;
        // A short idle limit only where the row waits for it; the repeat runs under it too.
        ProxyProvider::Limits limits;
        if (kind == "transfer time-out")
            limits.requestIdleTimeout = std::chrono::seconds(3);
        const auto provider = harness.makeProvider(limits);
        const StandInReply reply = kind == "503" ? StandInReply::serviceError(503, "busy", "Busy")
                                   : kind == "lost connection" ? StandInReply::truncatedBody(200, "data: ")
                                   : kind == "transfer time-out"
                                       ? StandInReply::hold()
                                       : StandInReply::serviceError(kind.toInt(), "refused", "Refused");
        harness.accelerated.enqueue("POST", StandInLLMProxy::chatRoute(), reply);
        const Collected received = collect(provider->stream(chat()));
        QCOMPARE(harness.chatRequests(harness.accelerated), 1);
        QCOMPARE(harness.chatRequests(harness.normal), retried ? 1 : 0);
        QCOMPARE(capture.log->contains("Accelerated stream failed ("), retried);
        if (retried) {
            QVERIFY(!received.error);
            QCOMPARE(received.text(), QStringLiteral("Hello from the proxy"));
        } else {
            QVERIFY(received.chunks.isEmpty());
            QVERIFY(received.error);
            // Qt's transfer time-out reads as a time-out, never as a cancellation.
            if (kind == "transfer time-out")
                QCOMPARE(LLMError::from(*received.errorAs<CommonKit::URLError>()), LLMError::timeout());
        }
    }

    // Once a chunk was handed out, another answer would be appended to it: the stream ends with the error.
    void failureAfterChunksIsNotRetried() {
        ProxyHarness harness;
        const LogCapture capture;
        harness.accelerated.enqueue(
            "POST", StandInLLMProxy::chatRoute(),
            StandInReply::truncatedBody(200, StandInLLMProxy::contentEvent("one ") +
                                                 StandInLLMProxy::contentEvent("two ") +
                                                 StandInLLMProxy::contentEvent("three")));
        const Collected received = collect(harness.makeProvider()->stream(chat()));
        QCOMPARE(received.text(), QStringLiteral("one two three"));
        QCOMPARE(received.chunks.size(), 3);
        QVERIFY(received.errorAs<CommonKit::URLError>());
        QCOMPARE(harness.chatRequests(harness.normal), 0);
        QVERIFY(!capture.log->contains("Accelerated stream failed"));
    }

    void noAcceleratedBase() {
        Single harness;
        const LogCapture capture;
        const Collected received = harness.stream(StandInReply::serviceError(503, "busy", "Busy"));
        QCOMPARE(received.errorAs<LLMError>()->statusCode(), 503);
        QCOMPARE(harness.chatRequests(harness.normal), 1);
        QVERIFY(!capture.log->contains("Accelerated stream failed"));
    }

    // A cancellation seen while chunks arrive ends the stream normally; one that first surfaces as the
    // aborted request ends it with that error. Neither goes to the normal base.
    void cancelledStreams_data() {
        QTest::addColumn<bool>("afterAChunk");
        QTest::addColumn<bool>("byProvider");
        QTest::newRow("provider cancel after a chunk") << true << true;
        QTest::newRow("caller token after a chunk") << true << false;
        QTest::newRow("provider cancel before the head") << false << true;
        QTest::newRow("caller token before the head") << false << false;
    }

    void cancelledStreams() {
        QFETCH(bool, afterAChunk);
        QFETCH(bool, byProvider);
        ProxyHarness harness;
        const LogCapture capture;
        QSignalSpy closed(&harness.accelerated, &TestSupport::StandInBackEnd::connectionClosed);
        harness.accelerated.enqueue("POST", StandInLLMProxy::chatRoute(),
                                    afterAChunk
                                        ? StandInLLMProxy::eventStream({StandInLLMProxy::contentEvent("a")},
                                                                       std::chrono::milliseconds(0),
                                                                       StandInReply::StreamEnd::stall)
                                        : StandInReply::hold());
        const auto provider = harness.makeProvider();
        CommonKit::CancellationSource caller;
        auto stream = provider->stream(chat(), caller.token());
        if (afterAChunk)
            QVERIFY(await(stream->next()).has_value());
        else
            QVERIFY(harness.accelerated.waitForRequests(StandInLLMProxy::chatRoute(), 1));
        if (byProvider)
            provider->cancel();
        else
            caller.cancel();
        const Collected rest = collect(std::move(stream));
        QVERIFY(rest.chunks.isEmpty());
        if (afterAChunk)
            QVERIFY(!rest.error);
        else
            QVERIFY(rest.errorAs<CommonKit::URLError>()->isCancelled());
        QTRY_VERIFY_WITH_TIMEOUT(!closed.isEmpty(), 10'000);
        QCOMPARE(harness.chatRequests(harness.normal), 0);
        QVERIFY(!capture.log->contains("Accelerated stream failed"));
    }

    // cancel() reaches the most recent stream only; an older one still ends with its own stream.
    void cancelReachesTheLatestStream() {
        Single harness;
        for (int index = 0; index < 2; ++index)
            harness.normal.enqueue("POST", StandInLLMProxy::chatRoute(),
                                   StandInLLMProxy::eventStream({StandInLLMProxy::contentEvent("x")},
                                                                std::chrono::milliseconds(0),
                                                                StandInReply::StreamEnd::stall));
        auto older = harness.provider->stream(chat());
        auto newer = harness.provider->stream(chat());
        QVERIFY(await(older->next()).has_value());
        QVERIFY(await(newer->next()).has_value());
        harness.provider->cancel();
        QVERIFY(!collect(std::move(newer)).error);
        QVERIFY(!older->isFinished());
        harness.provider->cancel();
        QVERIFY(!older->isFinished());
        older->cancel();
    }

    void eventRules_data() {
        QTest::addColumn<QByteArray>("events");
        QTest::addColumn<QStringList>("chunks");
        QTest::newRow("data without its space")
            << QByteArray("data:{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n") << QStringList();
        QTest::newRow("named event")
            << QByteArray("event: message\ndata: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n")
            << QStringList();
        QTest::newRow("comment") << QByteArray(": {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n")
                                 << QStringList();
        QTest::newRow("data over two lines")
            << QByteArray("data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"x\"}}]}\n\n")
            << QStringList();
        QTest::newRow("done with a space") << QByteArray("data: [DONE] \n\n") << QStringList();
        QTest::newRow("empty content with stop")
            << payload(R"({"choices":[{"delta":{"content":""},"finish_reason":"stop"}]})")
            << QStringList{"empty finish:stop"};
        QTest::newRow("content wins over finish")
            << payload(R"({"choices":[{"delta":{"content":"Hi"},"finish_reason":"length"}]})")
            << QStringList{"content:Hi"};
        QTest::newRow("function_call finish")
            << payload(R"({"choices":[{"delta":{},"finish_reason":"function_call"}]})")
            << QStringList{"empty finish:stop"};
        QTest::newRow("known finish")
            << payload(R"({"choices":[{"delta":{},"finish_reason":"content_filter"}]})")
            << QStringList{"empty finish:content_filter"};
        QTest::newRow("null finish") << payload(R"({"choices":[{"delta":{},"finish_reason":null}]})")
                                     << QStringList();
        QTest::newRow("no delta") << payload(R"({"choices":[{"finish_reason":"stop"}]})") << QStringList();
        QTest::newRow("choices of another type")
            << payload(R"({"choices":{"delta":{"content":"x"}}})") << QStringList();
        QTest::newRow("payload not an object") << payload(R"([1,2])") << QStringList();
        QTest::newRow("empty events") << QByteArray("\n\n\n\n\n") << QStringList();
    }

    void eventRules() {
        QFETCH(QByteArray, events);
        QFETCH(QStringList, chunks);
        QCOMPARE(parse({events}), chunks);
    }

    void usageSurvivesASkippedEvent() {
        QCOMPARE(
            parse(
                {payload(
                     R"({"choices":[{"finish_reason":"stop"}],"usage":{"prompt_tokens":2,"completion_tokens":3,)"
                     R"("total_tokens":5}})") +
                 StandInLLMProxy::doneEvent() + StandInLLMProxy::contentEvent("ignored")}),
            QStringList{"empty finish:stop usage:2/3/5"});
    }

    void randomSplitsOfALargeStream() {
        QByteArray bytes;
        QStringList expected;
        for (int index = 0; index < 400; ++index) {
            const QString piece = QStringLiteral("piece %1 ü€🙂 ").arg(index);
            bytes += StandInLLMProxy::contentEvent(piece);
            expected.append(QStringLiteral("content:") + piece);
        }
        bytes += StandInLLMProxy::doneEvent();
        expected.append(QStringLiteral("empty finish:stop"));
        auto* random = QRandomGenerator::global();
        for (int round = 0; round < 20; ++round) {
            QList<QByteArray> pieces;
            for (qsizetype at = 0; at < bytes.size();) {
                const qsizetype size = random->bounded(1, 300);
                pieces.append(bytes.mid(at, size));
                at += size;
            }
            QCOMPARE(parse(pieces), expected);
        }
    }
};

ORVO_TEST_MAIN(tst_ProxyProviderStream)
#include "tst_ProxyProviderStream.moc"
