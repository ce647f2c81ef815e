#include <Shared/Models/ProcessingMeta.h>
#include <TessimarCore/Services/Streaming/StreamingASRMetrics.h>
#include <TestSupport/TestMain.h>

#include <Models/StreamingMetricsMeta.h>

using OrvoKeyboard::ProcessingMeta;

class tst_StreamingMetricsMeta : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A streaming session's figures land in their fields; the final-to-refine time and what the metrics do
    // not hold stay as they were.
    void figuresFillTheirFields() {
        TessimarCore::StreamingASRMetrics metrics;
        metrics.sessionId = QStringLiteral("session-7");
        metrics.connectionDuration = 0.25;
        metrics.firstPartialDuration = 0.5;
        metrics.commitToFinalDuration = 0.75;
        metrics.finalToRefineDuration = 1.5;
        metrics.chunkCount = 12;
        metrics.totalPCMBytes = 6400;
        metrics.totalEncodedOggBytes = 900;
        metrics.totalWireBytes = 1000;
        metrics.binaryAudio = true;
        ProcessingMeta meta;
        meta.streamingFinalToRefineDuration = 9.0;
        meta.streamingFailureReason = QStringLiteral("timeout");
        meta.streamingUsedFallback = false;
        OrvoKeyboardHelper::StreamingMetricsMeta::fill(meta, metrics);
        ProcessingMeta expected;
        expected.streamingSessionId = QStringLiteral("session-7");
        expected.streamingConnectionDuration = 0.25;
        expected.streamingFirstPartialDuration = 0.5;
        expected.streamingCommitToFinalDuration = 0.75;
        expected.streamingFinalToRefineDuration = 9.0;
        expected.streamingChunkCount = 12;
        expected.streamingPCMBytes = 6400;
        expected.streamingEncodedOggBytes = 900;
        expected.streamingWireBytes = 1000;
        expected.streamingBinaryAudio = true;
        expected.streamingConnectionDead = false;
        expected.streamingFailureReason = QStringLiteral("timeout");
        expected.streamingUsedFallback = false;
        QCOMPARE(meta, expected);
    }

    // A session without figures yet still says so: the counts are zero and the flags false, not absent.
    void emptyMetricsAreZeroNotAbsent() {
        ProcessingMeta meta;
        meta.streamingSessionId = QStringLiteral("older");
        OrvoKeyboardHelper::StreamingMetricsMeta::fill(meta, {});
        QVERIFY(!meta.streamingSessionId);
        QCOMPARE(meta.streamingChunkCount, std::optional<qint64>(0));
        QCOMPARE(meta.streamingWireBytes, std::optional<qint64>(0));
        QCOMPARE(meta.streamingConnectionDead, std::optional(false));
        QVERIFY(!meta.streamingConnectionDuration);
    }
};

ORVO_TEST_MAIN(tst_StreamingMetricsMeta)

#include "tst_StreamingMetricsMeta.moc"
