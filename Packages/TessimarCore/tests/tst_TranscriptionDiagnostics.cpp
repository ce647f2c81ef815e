#include "../src/Services/Transcription/HTTPRaceTranscriptionMetadata.h"

#include <TessimarCore/Services/Transcription/TranscriptionDiagnostics.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <algorithm>

using namespace TessimarCore;
using Field = TranscriptionDiagnostics::Field;

Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<RefineResultSource>)

namespace {

StreamingRefineResult refinement() {
    StreamingRefineResult result;
    result.refinedText = QStringLiteral("Hi.");
    return result;
}

// Element by element: QList's own comparison hands an empty list's null data to memcmp.
bool sameFields(const QList<Field>& left, const QList<Field>& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end());
}

QList<Field> sorted(QList<Field> fields) {
    std::sort(fields.begin(), fields.end());
    return fields;
}

// The diagnostics with every value a part writes set, and a journal of the writes reported after that.
struct FilledDiagnostics {
    FilledDiagnostics()
        : diagnostics([this](Field field, const std::function<void()>& write) {
            write();
            journal.append(field);
        }) {
        diagnostics.takeStoredRecording({QByteArray(64, 'o'), QStringLiteral("ogg"),
                                         AudioFileInfo{QStringLiteral("a.ogg"), 2000, 64}, 0.02});
        diagnostics.setLastRecordingDuration(2.0);
        diagnostics.setLastAudioStopDuration(0.01);
        HTTPRaceTranscriptionMetadata metadata;
        metadata.detectedLanguage = QStringLiteral("en");
        metadata.detectedEmotion = QStringLiteral("calm");
        metadata.ossRequestDuration = 0.1;
        metadata.ossUploadDuration = 0.2;
        metadata.ossTotalDuration = 0.3;
        metadata.ossProvider = QStringLiteral("oss");
        metadata.asrNetworkDuration = 0.4;
        metadata.audioFileType = QStringLiteral("audio/ogg");
        metadata.audioFileSize = 64;
        diagnostics.takeHTTPRaceMetadata(metadata);
        diagnostics.setLastStreamingMetrics(StreamingASRMetrics{});
        diagnostics.setLastStreamingUsedFallback(true);
        diagnostics.setLastStreamingError(StreamingASRError::finalResultTimeout());
        diagnostics.setLastStreamingRecoveryTrigger(QStringLiteral("streaming_timeout"));
        diagnostics.setLastStreamingCommitSent(true);
        diagnostics.setLastLogicalActionId(QStringLiteral("action-1"));
        diagnostics.setLastStreamingEventCode(QStringLiteral("server_error"));
        diagnostics.setLastStreamingConnectionSource(QStringLiteral("inline_no_preconnect"));
        diagnostics.setLastASRModelUsed(QStringLiteral("asr-a"));
        diagnostics.setLastStreamingServerModel(QStringLiteral("sv-2"));
        diagnostics.setActiveStreamingRefineKind(QStringLiteral("dictation"));
        diagnostics.takeHTTPRefinement(refinement(), QStringLiteral("dictation"));
        journal.clear();
    }

    // The values still held; the recording duration counts when it is not 0.
    QList<Field> held() const {
        const TranscriptionDiagnostics& d = diagnostics;
        const std::pair<Field, bool> values[] = {
            {Field::lastAudioFile, d.lastAudioFile().has_value()},
            {Field::lastRecordingDuration, d.lastRecordingDuration() != 0},
            {Field::detectedLanguage, d.detectedLanguage().has_value()},
            {Field::detectedEmotion, d.detectedEmotion().has_value()},
            {Field::lastAudioFileType, d.lastAudioFileType().has_value()},
            {Field::lastAudioFileSize, d.lastAudioFileSize().has_value()},
            {Field::lastOSSProvider, d.lastOSSProvider().has_value()},
            {Field::lastStreamingMetrics, d.lastStreamingMetrics().has_value()},
            {Field::lastStreamingUsedFallback, d.lastStreamingUsedFallback().has_value()},
            {Field::lastStreamingError, d.lastStreamingError().has_value()},
            {Field::lastStreamingRecoveryTrigger, d.lastStreamingRecoveryTrigger().has_value()},
            {Field::lastStreamingCommitSent, d.lastStreamingCommitSent().has_value()},
            {Field::lastLogicalActionId, d.lastLogicalActionId().has_value()},
            {Field::lastStreamingEventCode, d.lastStreamingEventCode().has_value()},
            {Field::lastStreamingConnectionSource, d.lastStreamingConnectionSource().has_value()},
            {Field::lastASRModelUsed, d.lastASRModelUsed().has_value()},
            {Field::lastStreamingServerModel, d.lastStreamingServerModel().has_value()},
            {Field::lastStreamingRefineResult, d.lastStreamingRefineResult().has_value()},
            {Field::lastStreamingRefineKind, d.lastStreamingRefineKind().has_value()},
            {Field::lastRefineResultSource, d.lastRefineResultSource().has_value()},
            {Field::activeStreamingRefineKind, d.activeStreamingRefineKind().has_value()},
            {Field::lastAudioStopDuration, d.lastAudioStopDuration().has_value()},
            {Field::lastAudioSaveDuration, d.lastAudioSaveDuration().has_value()},
            {Field::lastOSSRequestDuration, d.lastOSSRequestDuration().has_value()},
            {Field::lastOSSUploadDuration, d.lastOSSUploadDuration().has_value()},
            {Field::lastOSSTotalDuration, d.lastOSSTotalDuration().has_value()},
            {Field::lastASRNetworkDuration, d.lastASRNetworkDuration().has_value()},
        };
        QList<Field> fields;
        for (const auto& [field, isHeld] : values) {
            if (isHeld)
                fields.append(field);
        }
        return fields;
    }

    TranscriptionDiagnostics diagnostics;
    QList<Field> journal;
};

const QList<Field> recording{Field::lastAudioFile, Field::lastAudioFileType, Field::lastAudioFileSize};

} // namespace

// What each reset leaves of the last attempt, and what a reset written a second time still reports.
class tst_TranscriptionDiagnostics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void whatAResetLeaves_data() {
        QTest::addColumn<QString>("reset");
        QTest::addColumn<QList<Field>>("left");
        QTest::addColumn<QList<Field>>("reportedAgain");
        QTest::newRow("a new attempt keeps the recording and the annotations until its session is in place")
            << "attempt"
            << (recording +
                QList<Field>{Field::detectedLanguage, Field::detectedEmotion, Field::lastOSSProvider})
            << QList<Field>{Field::lastStreamingMetrics, Field::lastStreamingError,
                            Field::lastStreamingRefineResult};
        QTest::newRow("then only the recording is left")
            << "attempt and annotations" << recording
            << QList<Field>{Field::lastStreamingMetrics, Field::lastStreamingError,
                            Field::lastStreamingRefineResult};
        QTest::newRow("a whole recording keeps the streaming side but not the capture stop")
            << "whole recording"
            << (recording + QList<Field>{Field::detectedLanguage,
                                         Field::detectedEmotion,
                                         Field::lastOSSProvider,
                                         Field::lastStreamingMetrics,
                                         Field::lastStreamingUsedFallback,
                                         Field::lastStreamingError,
                                         Field::lastStreamingRecoveryTrigger,
                                         Field::lastStreamingCommitSent,
                                         Field::lastLogicalActionId,
                                         Field::lastStreamingEventCode,
                                         Field::lastStreamingConnectionSource,
                                         Field::lastASRModelUsed,
                                         Field::lastStreamingServerModel,
                                         Field::lastStreamingRefineResult,
                                         Field::lastStreamingRefineKind,
                                         Field::lastRefineResultSource,
                                         Field::activeStreamingRefineKind,
                                         Field::lastOSSRequestDuration,
                                         Field::lastOSSUploadDuration,
                                         Field::lastOSSTotalDuration,
                                         Field::lastASRNetworkDuration})
            << QList<Field>{};
        QTest::newRow("a request forgets what it will learn again and records the audio it sends")
            << "request"
            << (recording + QList<Field>{Field::lastRecordingDuration, Field::lastStreamingMetrics,
                                         Field::lastStreamingUsedFallback, Field::lastStreamingError,
                                         Field::lastStreamingRecoveryTrigger, Field::lastStreamingCommitSent,
                                         Field::lastLogicalActionId, Field::lastStreamingEventCode,
                                         Field::lastStreamingConnectionSource, Field::lastASRModelUsed,
                                         Field::activeStreamingRefineKind, Field::lastAudioStopDuration,
                                         Field::lastStreamingServerModel, Field::lastAudioSaveDuration})
            << QList<Field>{Field::lastStreamingRefineResult};
        QTest::newRow("a discarded recording takes only the recording")
            << "recording"
            << QList<Field>{Field::lastRecordingDuration,     Field::detectedLanguage,
                            Field::detectedEmotion,           Field::lastOSSProvider,
                            Field::lastStreamingMetrics,      Field::lastStreamingUsedFallback,
                            Field::lastStreamingError,        Field::lastStreamingRecoveryTrigger,
                            Field::lastStreamingCommitSent,   Field::lastLogicalActionId,
                            Field::lastStreamingEventCode,    Field::lastStreamingConnectionSource,
                            Field::lastASRModelUsed,          Field::lastStreamingRefineResult,
                            Field::lastStreamingRefineKind,   Field::lastRefineResultSource,
                            Field::activeStreamingRefineKind, Field::lastAudioStopDuration,
                            Field::lastOSSRequestDuration,    Field::lastOSSUploadDuration,
                            Field::lastOSSTotalDuration,      Field::lastASRNetworkDuration,
                            Field::lastStreamingServerModel,  Field::lastAudioSaveDuration}
            << QList<Field>{Field::lastAudioFile};
    }

    void whatAResetLeaves() {
        QFETCH(QString, reset);
        QFETCH(QList<Field>, left);
        QFETCH(QList<Field>, reportedAgain);
        FilledDiagnostics filled;
        auto& diagnostics = filled.diagnostics;
        const auto run = [&] {
            if (reset.startsWith(QLatin1String("attempt")))
                diagnostics.resetForAttempt();
            if (reset == QLatin1String("attempt and annotations"))
                diagnostics.clearAnnotations();
            if (reset == QLatin1String("whole recording"))
                diagnostics.beginWholeRecording(0.0);
            if (reset == QLatin1String("request"))
                diagnostics.beginRequest(QStringLiteral("audio/wav"), 128);
            if (reset == QLatin1String("recording"))
                diagnostics.clearAudioFile();
        };
        run();
        QVERIFY(sameFields(filled.held(), sorted(left)));
        filled.journal.clear();
        run();
        QVERIFY(sameFields(filled.journal, reportedAgain));
    }

    void aRequestRecordsTheAudioItSends() {
        FilledDiagnostics filled;
        filled.diagnostics.beginRequest(QStringLiteral("audio/wav"), 128);
        QCOMPARE(filled.diagnostics.lastAudioFileType(), std::optional<QString>(QStringLiteral("audio/wav")));
        QCOMPARE(filled.diagnostics.lastAudioFileSize(), std::optional<qint64>(128));
        QCOMPARE(filled.diagnostics.audioAttachment()->fileType, QStringLiteral("audio/wav"));
    }

    void theServersRefinementStandsIn_data() {
        QTest::addColumn<std::optional<RefineResultSource>>("source");
        QTest::addColumn<std::optional<bool>>("usedFallback");
        QTest::addColumn<bool>("reusable");
        QTest::newRow("no refinement")
            << std::optional<RefineResultSource>() << std::optional(false) << false;
        QTest::newRow("the HTTP side's, whatever the stream did")
            << std::optional<RefineResultSource>(RefineResultSource::httpFallback) << std::optional<bool>()
            << true;
        QTest::newRow("the stream's, when the stream gave the text")
            << std::optional<RefineResultSource>(RefineResultSource::streaming) << std::optional(false)
            << true;
        QTest::newRow("the stream's, when HTTP gave the text")
            << std::optional<RefineResultSource>(RefineResultSource::streaming) << std::optional(true)
            << false;
        QTest::newRow("the stream's, before the attempt said which side it used")
            << std::optional<RefineResultSource>(RefineResultSource::streaming) << std::optional<bool>()
            << false;
    }

    void theServersRefinementStandsIn() {
        QFETCH(std::optional<RefineResultSource>, source);
        QFETCH(std::optional<bool>, usedFallback);
        QFETCH(bool, reusable);
        TranscriptionDiagnostics diagnostics([](Field, const std::function<void()>& write) { write(); });
        const StreamingRefineResult result = refinement();
        if (source == RefineResultSource::httpFallback)
            diagnostics.takeHTTPRefinement(result, QStringLiteral("dictation"));
        else if (source)
            diagnostics.takeStreamingRefinement(result);
        diagnostics.setLastStreamingUsedFallback(usedFallback);
        QCOMPARE(diagnostics.lastRefineResultSource(), source);
        QCOMPARE(diagnostics.canReuseServerRefineResult(), reusable);
    }

    void theConfirmedModel_data() {
        QTest::addColumn<std::optional<bool>>("usedFallback");
        QTest::addColumn<std::optional<QString>>("model");
        QTest::addColumn<std::optional<QString>>("serverModel");
        QTest::addColumn<std::optional<QString>>("confirmed");
        const std::optional<QString> none;
        QTest::newRow("the HTTP side's model, trimmed")
            << std::optional(true) << std::optional<QString>(QStringLiteral(" asr-a "))
            << std::optional<QString>(QStringLiteral("sv-2"))
            << std::optional<QString>(QStringLiteral("asr-a"));
        QTest::newRow("a blank model confirms nothing")
            << std::optional(true) << std::optional<QString>(QStringLiteral("  ")) << none << none;
        QTest::newRow("the model the stream's server named for the session, trimmed")
            << std::optional(false) << std::optional<QString>(QStringLiteral("sv-2"))
            << std::optional<QString>(QStringLiteral(" sv-2\n"))
            << std::optional<QString>(QStringLiteral("sv-2"));
        QTest::newRow("a stream whose server named no model confirms nothing")
            << std::optional(false) << std::optional<QString>(QStringLiteral("stream-c")) << none << none;
        QTest::newRow("nothing before the attempt said which side it used")
            << std::optional<bool>() << std::optional<QString>(QStringLiteral("asr-a"))
            << std::optional<QString>(QStringLiteral("sv-2")) << none;
        QTest::newRow("nothing without a recognition")
            << std::optional(false) << none << std::optional<QString>(QStringLiteral("sv-2")) << none;
    }

    void theConfirmedModel() {
        QFETCH(std::optional<bool>, usedFallback);
        QFETCH(std::optional<QString>, model);
        QFETCH(std::optional<QString>, serverModel);
        QFETCH(std::optional<QString>, confirmed);
        TranscriptionDiagnostics diagnostics([](Field, const std::function<void()>& write) { write(); });
        diagnostics.setLastStreamingUsedFallback(usedFallback);
        diagnostics.setLastASRModelUsed(model);
        diagnostics.setLastStreamingServerModel(serverModel);
        QCOMPARE(diagnostics.confirmedASRModelUsed(), confirmed);
        // A new attempt forgets the server's model.
        diagnostics.resetForAttempt();
        QVERIFY(!diagnostics.lastStreamingServerModel());
    }
};

ORVO_TEST_MAIN(tst_TranscriptionDiagnostics)
#include "tst_TranscriptionDiagnostics.moc"
