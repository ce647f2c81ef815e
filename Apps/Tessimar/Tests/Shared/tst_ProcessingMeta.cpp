#include <Shared/Models/ProcessingMeta.h>
#include <Shared/Models/SessionDiagnostics.h>
#include <Shared/Support/JsonFields.h>
#include <TestSupport/TestMain.h>

using namespace OrvoKeyboard;

class tst_ProcessingMeta : public QObject {
    Q_OBJECT

    static ProcessingMeta decoded(const char* json) {
        return ProcessingMeta::fromJson(JsonFields::parseObject(json));
    }

private Q_SLOTS:
    void roundTripKeepsEveryKindOfField() {
        ProcessingMeta meta;
        meta.totalProcessingDuration = 1.25;
        meta.refineModelUsed = QStringLiteral("llm-a");
        meta.detectedLanguages = QStringList{QStringLiteral("en")};
        meta.streamingMode = false;
        meta.streamingPCMBytes = 6400;
        meta.debugInfo = QString();
        const QJsonObject json = meta.toJson();
        QCOMPARE(json.size(), 6);
        QCOMPARE(json.value(QStringLiteral("streamingPCMBytes")).toInteger(), 6400);
        QCOMPARE(ProcessingMeta::fromJson(json), meta);
    }

    void emptyObjectHasNothing() {
        const ProcessingMeta meta = decoded("{}");
        QCOMPARE(meta, ProcessingMeta{});
        QVERIFY(meta.toJson().isEmpty());
        QVERIFY(!meta.hasAlphaDebugContent());
        QVERIFY(!meta.alphaDebugSummary());
    }

    void nullAndUnknownKeysReadAsAbsent() {
        const ProcessingMeta meta =
            decoded(R"({"dictionaryCount": null, "someFutureKey": 3, "refineKind": "edit"})");
        QVERIFY(!meta.dictionaryCount);
        QCOMPARE(meta.refineKind, QStringLiteral("edit"));
    }

    void wrongTypeFailsTheWholeObject_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("fraction for an integer") << QByteArray(R"({"dictionaryCount": 2.5})");
        QTest::newRow("string for a duration") << QByteArray(R"({"refineDuration": "1.5"})");
        QTest::newRow("number for a flag") << QByteArray(R"({"streamingMode": 1})");
        QTest::newRow("numbers for the languages") << QByteArray(R"({"detectedLanguages": [1, 2]})");
        QTest::newRow("not an object") << QByteArray("[1]");
        QTest::newRow("truncated") << QByteArray("{\"refineKind\": \"ed");
    }
    void wrongTypeFailsTheWholeObject() {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError,
                                 ProcessingMeta::fromJson(JsonFields::parseObject(json)));
    }

    void wholeNumberIsAcceptedForADuration() { QCOMPARE(decoded(R"({"asrDuration": 2})").asrDuration, 2.0); }

    void alphaDebugContent_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("hasContent");
        QTest::addColumn<QByteArray>("summary");
        QTest::newRow("only the recovery trigger")
            << QByteArray(R"({"streamingRecoveryTrigger":"x"})") << true << QByteArray();
        QTest::newRow("only commit sent")
            << QByteArray(R"({"streamingCommitSent":false})") << true << QByteArray();
        QTest::newRow("only the logical action")
            << QByteArray(R"({"logicalActionId":"a"})") << true << QByteArray();
        QTest::newRow("streaming mode false")
            << QByteArray(R"({"streamingMode":false})") << true << QByteArray(R"({"streamingMode":false})");
        QTest::newRow("upload timings only")
            << QByteArray(R"({"ossUploadDuration":1,"ossTotalDuration":2})") << false << QByteArray();
        QTest::newRow("kept and cleared fields")
            << QByteArray(
                   R"({"refineKind":"edit","micDevice":"USB","asrNetworkDuration":0.5,"debugInfo":"d"})")
            << true << QByteArray(R"({"refineKind":"edit"})");
    }
    void alphaDebugContent() {
        QFETCH(QByteArray, json);
        QFETCH(bool, hasContent);
        QFETCH(QByteArray, summary);
        const ProcessingMeta meta = decoded(json.constData());
        QCOMPARE(meta.hasAlphaDebugContent(), hasContent);
        const auto reduced = meta.alphaDebugSummary();
        QCOMPARE(reduced.has_value(), !summary.isEmpty());
        if (reduced)
            QCOMPARE(*reduced, decoded(summary.constData()));
    }

    void sessionDiagnosticsFromMeta_data() {
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<QByteArray>("diagnostics");
        QTest::newRow("fields outside the subset")
            << QByteArray(R"({"asrDuration":1,"micDevice":"m"})") << QByteArray();
        QTest::newRow("commit sent false") << QByteArray(R"({"streamingCommitSent":false,"micDevice":"m"})")
                                           << QByteArray(R"({"streamingCommitSent":false})");
        QTest::newRow("zero and empty text count")
            << QByteArray(R"({"engineRestartCount":0,"refineMode":"","captureStopToResultDuration":1.5})")
            << QByteArray(R"({"engineRestartCount":0,"refineMode":"","captureStopToResultDuration":1.5})");
    }
    void sessionDiagnosticsFromMeta() {
        QFETCH(QByteArray, meta);
        QFETCH(QByteArray, diagnostics);
        const auto result = SessionDiagnostics::from(decoded(meta.constData()));
        QCOMPARE(result.has_value(), !diagnostics.isEmpty());
        if (result)
            QCOMPARE(result->toJson(), JsonFields::parseObject(diagnostics));
    }

    void sessionDiagnosticsOfNothingIsNothing() {
        QVERIFY(!SessionDiagnostics::from(std::nullopt));
        QVERIFY(!SessionDiagnostics{}.hasContent());
    }

    void sessionDiagnosticsJsonIsExact() {
        const auto diagnostics = SessionDiagnostics::from(decoded(R"({"streamingCommitSent":false})"));
        QVERIFY(diagnostics);
        QCOMPARE(JsonFields::serialize(diagnostics->toJson()),
                 QByteArray(R"({"streamingCommitSent":false})"));
        QCOMPARE(SessionDiagnostics::fromJson(diagnostics->toJson()), *diagnostics);
    }
};

ORVO_TEST_MAIN(tst_ProcessingMeta)
#include "tst_ProcessingMeta.moc"
