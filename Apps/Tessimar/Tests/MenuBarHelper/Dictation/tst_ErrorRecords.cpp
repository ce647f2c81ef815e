#include "RecordedAnalytics.h"
#include "SavingFixture.h"
#include "SavingTestCase.h"
#include "SessionFixture.h"

#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/CrashReportFile.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/Completion.h>
#include <CommonKit/URLError.h>
#include <CommonKit/UuidText.h>
#include <CommonLLM/LLMError.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Analytics/AnalyticsErrorClassification.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryDebugArtifactStore.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Errors/StreamingASRError.h>
#include <TessimarCore/Models/RefineModelOption.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationHistorySaving.h>
#include <Dictation/DictationRefinement.h>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboard;
using OptionalText = std::optional<QString>;
using Scheduling = OrvoKeyboardHelper::LifetimeStatistics::FoldScheduling;
using TessimarCore::TranscriptionAudioAttachment;
using Testing::editorContext;
using Testing::failStopKeepingRecording;
using Testing::SavingFixture;

// The history records of attempts without usable text: audio-only records and error records that keep
// the failed recording, with their events and crash reports.
class tst_ErrorRecords : public Testing::SavingTestCase {
    Q_OBJECT

private Q_SLOTS:
    void audioOnlyRecords_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("markAsTarget");
        QTest::newRow("empty transcript") << "error.noSpeechDetected"
                                          << "empty_transcription" << false;
        QTest::newRow("hallucination") << "error.popup.description"
                                       << "asr_hallucination_discarded" << false;
        QTest::newRow("processing cancelled") << "error.processingCancelled"
                                              << "processing_cancelled" << true;
    }
    void audioOnlyRecords() {
        QFETCH(QString, reason);
        QFETCH(QString, detail);
        QFETCH(bool, markAsTarget);
        SavingFixture fixture;
        QVERIFY(fixture.ready());
        fixture.session->dictation().recording.duration = 0;
        fixture.session->dictation().editSelection.isEditing = true;
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(fixture.session->historySaving().saveAudioOnlyErrorRecord(reason, detail, markAsTarget));
        const auto record = fixture.stored().front();
        QCOMPARE(record->status, OptionalText("error"));
        QCOMPARE(record->errorReason, OptionalText(reason));
        QCOMPARE(record->text, QString());
        QVERIFY(!record->duration);
        QCOMPARE(record->recordingMode, OptionalText("edit"));
        QCOMPARE(record->targetTranslationLanguage, OptionalText("French"));
        QVERIFY(record->audioFilename->startsWith(FieldEncryptor::prefix));
        QCOMPARE(FieldEncryptor::decrypt(record->audioFilename), OptionalText("take.ogg"));
        QCOMPARE(FieldEncryptor::decrypt(record->audioFileType), OptionalText("ogg"));
        QCOMPARE(record->audioFileSize, std::optional<qint64>(2048));
        QVERIFY(!record->refinedText && !record->language && !record->asrProvider && !record->refineModel);
        QCOMPARE(record->decodedSessionDiagnostics()->refineKind, OptionalText("edit"));
        QVERIFY(log->contains(QStringLiteral("Saved ") + detail +
                              QStringLiteral(" audio-only record for retry")));
        QCOMPARE(fixture.session->dictation().retry.directRetryTargetRecordID.has_value(), markAsTarget);
        QCOMPARE(fixture.eventNames(), QStringList{"voice_capture_failed"});
        const QVariantMap properties = *fixture.outcomeEvents().front().parameters;
        QCOMPARE(properties.value("error_stage").toString(), QStringLiteral("asr"));
        QCOMPARE(properties.value("error_type").toString(), QStringLiteral("unknown"));
        QCOMPARE(properties.value("error_detail").toString(), detail);
        QCOMPARE(properties.value("recording_duration_ms").toInt(), 0);
        QCOMPARE(fixture.notifiedIDs(1), QStringList{CommonKit::uuidText(record->id)});
    }

    void audioOnlyRecordNeedsStoreAndRecording_data() {
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("no store") << false
                                  << "ModelContext not available, skipping empty_transcription record save";
        QTest::newRow("no recording")
            << true << "No audio file available, skipping empty_transcription audio-only record save";
    }
    void audioOnlyRecordNeedsStoreAndRecording() {
        QFETCH(bool, withStore);
        SavingFixture fixture(withStore);
        fixture.session->dictation().setStopAudioAttachment(std::nullopt);
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(!fixture.session->historySaving().saveAudioOnlyErrorRecord(
            QStringLiteral("error.noSpeechDetected"), QStringLiteral("empty_transcription"), false));
        QFETCH(QString, logLine);
        QVERIFY(log->contains(logLine));
        QVERIFY(fixture.stored().empty());
        QCOMPARE(fixture.eventNames(), QStringList{});
    }

    void errorRecordKeepsTheFailedRecording_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("storedReason");
        QTest::addColumn<QString>("eventType");
        QTest::addColumn<QString>("eventDetail");
        QTest::newRow("the stop's own failure: the upload was refused") << "stop"
                                                                        << "error.popup.description"
                                                                        << "unknown"
                                                                        << "CommonAuth::TempOSSError(5)";
        QTest::newRow("a timed-out request") << "timeout"
                                             << "error.networkUnstable"
                                             << "timeout"
                                             << "URLError(-1001)";
        QTest::newRow("a streaming time-out") << "streaming"
                                              << "error.networkTimeout"
                                              << "unknown"
                                              << "TessimarCore::StreamingASRError(5)";
        QTest::newRow("no display key: the user-facing message") << "keyless"
                                                                 << "The recording file could not be found."
                                                                 << "unknown"
                                                                 << "CommonLLM::LLMError(13)";
    }
    void errorRecordKeepsTheFailedRecording() {
        QFETCH(QString, failure);
        SavingFixture fixture;
        QVERIFY(fixture.ready());
        fixture.session->dictation().setStopAudioAttachment(std::nullopt);
        const std::exception_ptr stopFailure =
            failStopKeepingRecording(fixture.session->transcriptionService());
        QVERIFY(stopFailure);
        QVERIFY(fixture.session->transcriptionService().lastAudioFile());
        std::exception_ptr error = stopFailure;
        if (failure == QLatin1String("timeout"))
            error = std::make_exception_ptr(CommonKit::URLError(QNetworkReply::TimeoutError));
        else if (failure == QLatin1String("streaming"))
            error = std::make_exception_ptr(TessimarCore::StreamingASRError::finalResultTimeout());
        else if (failure == QLatin1String("keyless"))
            error = std::make_exception_ptr(TessimarCore::TranscriptionError::transcriptionFailed(
                QStringLiteral("Recording file not found"),
                std::make_exception_ptr(CommonLLM::LLMError::cancelled())));
        // Earlier reports have arrived once the stop's own work has settled.
        QTest::qWait(100);
        const qsizetype reportsBefore = crashService.reportCount();
        const auto log = TestSupport::CapturingLog::install();
        fixture.session->historySaving().saveErrorRecord(error);

        const auto records = fixture.stored();
        QCOMPARE(records.size(), 1u);
        const TranscriptionRecord& record = *records.front();
        QCOMPARE(record.status, OptionalText("error"));
        QTEST(*record.errorReason, "storedReason");
        QCOMPARE(record.text, QString());
        QCOMPARE(record.mode, QStringLiteral("Chat"));
        QCOMPARE(record.duration, std::optional<double>(3.5));
        QCOMPARE(record.recordingMode, OptionalText("dictation"));
        QCOMPARE(record.targetTranslationLanguage, OptionalText("French"));
        QVERIFY(record.audioFilename->startsWith(FieldEncryptor::prefix));
        QCOMPARE(FieldEncryptor::decrypt(record.audioFilename), OptionalText("failed-take.ogg"));
        QCOMPARE(FieldEncryptor::decrypt(record.audioFileType), OptionalText("ogg"));
        QCOMPARE(record.audioFileSize, std::optional<qint64>(4096));
        QCOMPARE(record.appBundleId, OptionalText("org.example.editor"));
        QCOMPARE(record.metaAppVersion, OptionalText("2.4.0"));
        QVERIFY(!record.refinedText && !record.language && !record.asrProvider && !record.refineModel);
        QVERIFY(!record.context && !record.processingMeta);
        QCOMPARE(record.decodedSessionDiagnostics()->refineKind, OptionalText("dictation"));
        QVERIFY(log->contains(QStringLiteral("Saved error TranscriptionRecord for retry")));
        // A retry of this attempt writes into this record; it is never the popover's last dictation.
        QCOMPARE(fixture.session->dictation().retry.directRetryTargetRecordID, std::optional(record.id));
        QVERIFY(!fixture.session->lastSuccessfulTranscription());

        QCOMPARE(fixture.eventNames(), QStringList{"voice_capture_failed"});
        const QVariantMap properties = *fixture.outcomeEvents().front().parameters;
        QCOMPARE(properties.value("error_stage").toString(), QStringLiteral("asr"));
        QTEST(properties.value("error_type").toString(), "eventType");
        QTEST(properties.value("error_detail").toString(), "eventDetail");
        QCOMPARE(properties.value("recording_duration_ms").toInt(), 3500);
        QCOMPARE(fixture.notifiedIDs(1), QStringList{CommonKit::uuidText(record.id)});

        // The crash report carries the same classification and the speech provider.
        QVERIFY(crashService.waitForReports(int(reportsBefore) + 1));
        const auto reports = crashService.reportsSince(reportsBefore);
        QCOMPARE(reports.size(), 1);
        const auto tags = reports.front().tags.value_or(QMap<QString, QString>());
        QTEST(tags.value(QStringLiteral("error_type")), "eventType");
        QCOMPARE(tags.value(QStringLiteral("error_stage")), QStringLiteral("asr"));
        QCOMPARE(tags.value(QStringLiteral("asr_provider")), properties.value("asr_provider").toString());
        // Unknown counts as no fallback.
        QCOMPARE(tags.value(QStringLiteral("streaming_used_fallback")), QStringLiteral("false"));
    }

    void errorRecordNeedsStoreAndRecording_data() {
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<bool>("withRecording");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("no store") << false << true
                                  << "ModelContext not available, skipping error record save";
        QTest::newRow("no recording")
            << true << false << "No audio file available, skipping error record save";
    }
    void errorRecordNeedsStoreAndRecording() {
        QFETCH(bool, withStore);
        QFETCH(bool, withRecording);
        SavingFixture fixture(withStore);
        QVERIFY(fixture.ready());
        if (withRecording)
            QVERIFY(failStopKeepingRecording(fixture.session->transcriptionService()));
        QTest::qWait(100);
        const qsizetype reportsBefore = crashService.reportCount();
        const auto log = TestSupport::CapturingLog::install();
        fixture.session->historySaving().saveErrorRecord(
            std::make_exception_ptr(TessimarCore::StreamingASRError::finalResultTimeout()));
        QFETCH(QString, logLine);
        QVERIFY(log->contains(logLine));
        QVERIFY(fixture.stored().empty());
        QCOMPARE(fixture.eventNames(), QStringList{});
        QCOMPARE(fixture.notifiedIDs(0), QStringList{});
        QTest::qWait(100);
        QCOMPARE(crashService.reportCount(), reportsBefore);
    }

    // The event and the crash report go out before the store is touched; a failed commit posts nothing.
    void failedErrorRecordCommitIsLogged() {
        SavingFixture fixture;
        QVERIFY(fixture.ready());
        QVERIFY(failStopKeepingRecording(fixture.session->transcriptionService()));
        const auto existing = fixture.insertRecord([](TranscriptionRecord&) {});
        // A pending row whose identifier is taken makes the commit fail.
        fixture.context->insert(std::make_shared<TranscriptionRecord>(*existing));
        const qsizetype reportsBefore = crashService.reportCount();
        const auto log = TestSupport::CapturingLog::install();
        fixture.session->historySaving().saveErrorRecord(
            std::make_exception_ptr(TessimarCore::StreamingASRError::unexpectedDisconnect()));
        QCOMPARE(log->countContaining(QStringLiteral("Failed to save error record: ")), 1);
        QCOMPARE(fixture.stored().size(), 1u);
        QVERIFY(!fixture.context->hasChanges());
        QCOMPARE(fixture.eventNames(), QStringList{"voice_capture_failed"});
        QVERIFY(crashService.waitForReports(int(reportsBefore) + 1));
        QCOMPARE(fixture.notifiedIDs(0), QStringList{});
    }
};

ORVO_TEST_MAIN(tst_ErrorRecords)
#include "tst_ErrorRecords.moc"
