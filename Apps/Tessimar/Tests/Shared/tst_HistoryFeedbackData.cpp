#include "StoreTestSupport.h"

#include <Shared/Models/HistoryFeedbackExtraData.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TestSupport/TestMain.h>

using namespace OrvoKeyboard;
using OptionalText = std::optional<QString>;
using Data = QMap<QString, QString>;

namespace {

const QUuid recordID = QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
const QString allDiagnostics = QStringLiteral(
    R"({"streamingSessionId":"s-1","streamingChunkCount":12,"streamingTotalBytes":1,"streamingPCMBytes":2,)"
    R"("streamingEncodedOggBytes":3,"streamingWireBytes":4,"streamingBinaryAudio":true,)"
    R"("streamingUsedFallback":false,"streamingFailureReason":"closed","streamingRecoveryTrigger":"stall",)"
    R"("streamingCommitSent":true,"logicalActionId":"act-1","refineKind":"dictation","refineMode":"Direct",)"
    R"("refineTranslationLanguage":"French","inputSelectedRangeLength":0,"inputSelectedTextLength":0,)"
    R"("inputEffectiveSelectedTextLength":0,"editModeActivatedLate":false,"streamingConnectionDead":false,)"
    R"("captureStopToResultDuration":1.5,"engineRestartCount":0,"routeChangeCount":0,"interruptionCount":0,)"
    R"("converterFailureCount":0})");

TranscriptionRecord completedRecord() {
    TranscriptionRecord record(recordID, QStringLiteral("raw words"), QStringLiteral("Refined words."),
                               QStringLiteral("Direct"), QStringLiteral("en"), 3.456,
                               QStringLiteral("dictation"), std::nullopt);
    record.setEncryptedText(QStringLiteral("raw words"));
    record.metaAppVersion = QStringLiteral("2.1.0");
    record.appBundleId = QStringLiteral("org.editor");
    record.appType = QStringLiteral("ide");
    record.asrProvider = FieldEncryptor::encrypt(QStringLiteral("asr-a"));
    record.refineModel = FieldEncryptor::encrypt(QStringLiteral("llm-auto"));
    record.audioFilename = FieldEncryptor::encrypt(QStringLiteral("take.ogg"));
    record.audioFileSize = 2048;
    record.audioFileType = FieldEncryptor::encrypt(QStringLiteral("ogg"));
    record.sessionDiagnostics = FieldEncryptor::encrypt(allDiagnostics);
    return record;
}

TranscriptionRecord failedRecord(const QString& status) {
    TranscriptionRecord record = completedRecord();
    record.refinedText.reset();
    record.status = status;
    record.errorReason = QStringLiteral("Transcription failed: request timed out");
    return record;
}

const QStringList transcriptKeys{"display_text", "text", "raw_text", "refined_text"};

bool hasAnyOf(const Data& data, const QStringList& keys) {
    return std::any_of(keys.begin(), keys.end(), [&](const QString& key) { return data.contains(key); });
}

} // namespace

class tst_HistoryFeedbackData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("feedback")); }
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService); }

    void sessionDiagnosticsAreStoredOnlyWhenThereIsSomething() {
        TranscriptionRecord record = completedRecord();
        ProcessingMeta outsideTheSubset;
        outsideTheSubset.asrDuration = 1.2;
        outsideTheSubset.micDevice = QStringLiteral("USB microphone");
        record.setSessionDiagnostics(outsideTheSubset);
        record.setSessionDiagnostics(std::nullopt);
        QCOMPARE(record.decodedSessionDiagnostics()->streamingChunkCount, 12);

        ProcessingMeta meta;
        meta.streamingCommitSent = false;
        record.setSessionDiagnostics(meta);
        QVERIFY(record.sessionDiagnostics->startsWith(FieldEncryptor::prefix));
        QCOMPARE(*FieldEncryptor::decrypt(record.sessionDiagnostics),
                 QStringLiteral(R"({"streamingCommitSent":false})"));
    }

    void diagnosticsFields() {
        TranscriptionRecord record = completedRecord();
        record.sessionDiagnostics = FieldEncryptor::encrypt(QStringLiteral(
            R"({"streamingChunkCount":12,"routeChangeCount":0,"captureStopToResultDuration":1.5,)"
            R"("streamingPCMBytes":640,"streamingEncodedOggBytes":80,"streamingBinaryAudio":true})"));
        record.status = QStringLiteral("error");
        record.errorReason = QStringLiteral("socket closed");
        const Data expected{{"duration", "3.46"},
                            {"status", "error"},
                            {"error_reason", "socket closed"},
                            {"app_version", "2.1.0"},
                            {"recording_mode", "dictation"},
                            {"app_bundle_id", "org.editor"},
                            {"app_type", "ide"},
                            {"streaming_chunk_count", "12"},
                            {"route_change_count", "0"},
                            {"capture_stop_to_result_duration", "1.50"},
                            {"streaming_pcm_bytes", "640"},
                            {"streaming_encoded_ogg_bytes", "80"},
                            {"streaming_binary_audio", "true"}};
        QCOMPARE(feedbackDiagnosticsFields(record), expected);
    }

    void feedbackContext_data() {
        QTest::addColumn<OptionalText>("status");
        QTest::addColumn<QString>("context");
        QTest::newRow("completed") << OptionalText() << "history_completed";
        QTest::newRow("cancelled") << OptionalText("cancelled") << "history_cancelled";
        QTest::newRow("error") << OptionalText("error") << "history_error";
        QTest::newRow("other") << OptionalText("odd") << "history_error";
    }
    void feedbackContext() {
        QFETCH(OptionalText, status);
        TranscriptionRecord record = completedRecord();
        record.status = status;
        QTEST(historyFeedbackExtraData(record, FeedbackMetadataPolicy::production, false)
                  .value("feedback_context"),
              "context");
        QTEST(historyFeedbackExtraData(record, FeedbackMetadataPolicy::developer, false)
                  .value("feedback_context"),
              "context");
    }

    void productionDataOfACompletedRecord() {
        const Data expected{{"record_id", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"},
                            {"feedback_context", "history_completed"},
                            {"mode", "Direct"},
                            {"language", "en"},
                            {"word_count", "2"},
                            {"app_bundle_id", "org.editor"},
                            {"app_type", "ide"},
                            {"duration", "3.46"},
                            {"app_version", "2.1.0"},
                            {"recording_mode", "dictation"},
                            {"streaming_session_id", "s-1"},
                            {"streaming_recovery_trigger", "stall"},
                            {"streaming_commit_sent", "true"},
                            {"logical_action_id", "act-1"}};
        QCOMPARE(historyFeedbackExtraData(completedRecord(), FeedbackMetadataPolicy::production, false),
                 expected);
    }

    void productionDataOfAFailedRecord() {
        TranscriptionRecord record = failedRecord(QStringLiteral("error"));
        record.setEncryptedText(QStringLiteral("  é\u0301t\u00e9 "));
        const Data data = historyFeedbackExtraData(record, FeedbackMetadataPolicy::production, false);
        QCOMPARE(data.value("error_reason"), QStringLiteral("error.networkTimeout"));
        QCOMPARE(data.value("has_text"), QStringLiteral("true"));
        QCOMPARE(data.value("text_length"), QStringLiteral("6"));
        QCOMPARE(data.value("has_refined_text"), QStringLiteral("false"));
        QCOMPARE(data.value("refined_text_length"), QStringLiteral("0"));
        QVERIFY(!data.contains("streaming_chunk_count"));
    }

    void transcriptOnlyWhenAsked_data() {
        QTest::addColumn<int>("policy");
        QTest::addColumn<OptionalText>("status");
        QTest::addColumn<QString>("storedText");
        QTest::addColumn<bool>("include");
        QTest::addColumn<QStringList>("keys");
        const int production = int(FeedbackMetadataPolicy::production);
        const int developer = int(FeedbackMetadataPolicy::developer);
        QTest::newRow("production, not asked")
            << production << OptionalText() << "raw" << false << QStringList{};
        QTest::newRow("developer, not asked")
            << developer << OptionalText() << "raw" << false << QStringList{};
        QTest::newRow("developer error, not asked")
            << developer << OptionalText("error") << "raw" << false << QStringList{};
        QTest::newRow("production, asked") << production << OptionalText() << "raw" << true
                                           << QStringList{"display_text", "raw_text", "text"};
        QTest::newRow("empty stored text")
            << production << OptionalText() << "" << true << QStringList{"display_text", "text"};
        QTest::newRow("error record, asked")
            << developer << OptionalText("error") << "raw" << true << QStringList{"display_text"};
    }
    void transcriptOnlyWhenAsked() {
        QFETCH(int, policy);
        QFETCH(OptionalText, status);
        QFETCH(QString, storedText);
        QFETCH(bool, include);
        TranscriptionRecord record = completedRecord();
        record.status = status;
        record.setEncryptedText(storedText);
        const Data data = historyFeedbackExtraData(record, FeedbackMetadataPolicy(policy), include);
        QStringList keys;
        for (const QString& key : transcriptKeys) {
            if (data.contains(key))
                keys.append(key);
        }
        keys.sort();
        QTEST(keys, "keys");
        if (data.contains("text"))
            QCOMPARE(data.value("text"), QStringLiteral("Refined words."));
    }

    void developerDataOfAnErrorWithUnreadableDiagnostics() {
        TranscriptionRecord record = failedRecord(QStringLiteral("error"));
        record.sessionDiagnostics = QStringLiteral("enc1:damaged");
        const Data data = historyFeedbackExtraData(record, FeedbackMetadataPolicy::developer, false);
        const Data expected{{"record_id", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"},
                            {"feedback_context", "history_error"},
                            {"mode", "Direct"},
                            {"language", "en"},
                            {"asr_provider", "asr-a"},
                            {"refine_model", "llm-auto"},
                            {"app_name", ""},
                            {"can_retry", "true"},
                            {"has_audio", "true"},
                            {"playback_audio_source", "history_audio"},
                            {"playback_audio_available", "true"},
                            {"audio_file_size", "2048"},
                            {"audio_file_type", "ogg"},
                            {"has_text", "true"},
                            {"text_length", "9"},
                            {"has_refined_text", "false"},
                            {"refined_text_length", "0"},
                            {"error_reason", "error.networkTimeout"},
                            {"duration", "3.46"},
                            {"status", "error"},
                            {"app_version", "2.1.0"},
                            {"recording_mode", "dictation"},
                            {"app_bundle_id", "org.editor"},
                            {"app_type", "ide"}};
        QCOMPARE(data, expected);
    }

    void developerDataTakesTheDebugSummary_data() {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<OptionalText>("mode");
        QTest::newRow("model with blanks around it") << R"({"asrModelUsed":"  model-x \n"})"
                                                     << "model-x" << OptionalText();
        QTest::newRow("model of blanks only") << R"({"asrModelUsed":"   "})"
                                              << "asr-a" << OptionalText();
        QTest::newRow("fallback") << R"({"streamingUsedFallback":true})"
                                  << "asr-a" << OptionalText("http_fallback");
        QTest::newRow("streaming") << R"({"streamingUsedFallback":false})"
                                   << "asr-a" << OptionalText("streaming");
    }
    void developerDataTakesTheDebugSummary() {
        QFETCH(QString, summary);
        TranscriptionRecord record = completedRecord();
        record.alphaDebugSummary = FieldEncryptor::encrypt(summary);
        const Data data = historyFeedbackExtraData(record, FeedbackMetadataPolicy::developer, false);
        QTEST(data.value("asr_provider"), "provider");
        QTEST(data.contains("asr_mode") ? OptionalText(data.value("asr_mode")) : OptionalText(), "mode");
        QCOMPARE(data.contains("asr_model_used"), data.value("asr_provider") != QLatin1String("asr-a"));
        // A completed record takes every diagnostics field.
        QCOMPARE(data.value("streaming_chunk_count"), QStringLiteral("12"));
        QVERIFY(!hasAnyOf(data, {"has_text", "text_length"}));
    }
};

ORVO_TEST_MAIN(tst_HistoryFeedbackData)
#include "tst_HistoryFeedbackData.moc"
