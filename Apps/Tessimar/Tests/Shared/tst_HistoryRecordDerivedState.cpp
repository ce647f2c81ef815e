#include "StoreTestSupport.h"

#include <Shared/Models/HistoryErrorReason.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TestSupport/TestMain.h>

using namespace OrvoKeyboard;
using OptionalText = std::optional<QString>;

namespace {

// A record as the store holds it: transcript and file name encrypted.
TranscriptionRecord storedRecord(const QString& transcript, OptionalText status,
                                 OptionalText audioFilename = std::nullopt) {
    TranscriptionRecord record(QUuid::createUuid(), transcript, std::nullopt, QStringLiteral("Direct"),
                               std::nullopt, 2.5, QStringLiteral("dictation"), std::nullopt);
    record.setEncryptedText(transcript);
    record.status = std::move(status);
    if (audioFilename)
        record.audioFilename = FieldEncryptor::encrypt(audioFilename);
    return record;
}

QString encryptedContext(const QString& selectedText) {
    return *FieldEncryptor::encrypt(
        QStringLiteral(R"({"bundleId":"b","appName":"A","appType":"ide","inputContext":{"isEditable":true,)"
                       R"("selectedText":"%1"}})")
            .arg(selectedText));
}

} // namespace

class tst_HistoryRecordDerivedState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("derived")); }
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService); }

    void editRecognition_data() {
        QTest::addColumn<OptionalText>("recordingMode");
        QTest::addColumn<OptionalText>("legacyRefineKind");
        QTest::addColumn<OptionalText>("legacySelection");
        QTest::addColumn<bool>("isEdit");
        QTest::addColumn<HistoryRecordingMode>("mode");
        QTest::newRow("stored edit") << OptionalText("edit") << OptionalText() << OptionalText() << true
                                     << HistoryRecordingMode::edit;
        QTest::newRow("stored dictation beats legacy edit")
            << OptionalText("dictation") << OptionalText("edit") << OptionalText() << false
            << HistoryRecordingMode::dictation;
        QTest::newRow("legacy selection") << OptionalText() << OptionalText() << OptionalText("hello") << true
                                          << HistoryRecordingMode::dictation;
        QTest::newRow("legacy selection of an object mark only")
            << OptionalText() << OptionalText() << OptionalText(QStringLiteral("\uFFFC")) << false
            << HistoryRecordingMode::dictation;
        QTest::newRow("unknown text follows the payloads")
            << OptionalText("voice") << OptionalText("edit") << OptionalText() << true
            << HistoryRecordingMode::dictation;
        QTest::newRow("empty text follows the payloads")
            << OptionalText(QString()) << OptionalText("dictation") << OptionalText("hello") << false
            << HistoryRecordingMode::dictation;
        QTest::newRow("nothing at all")
            << OptionalText() << OptionalText() << OptionalText() << false << HistoryRecordingMode::dictation;
    }
    void editRecognition() {
        QFETCH(OptionalText, recordingMode);
        QFETCH(OptionalText, legacyRefineKind);
        QFETCH(OptionalText, legacySelection);
        TranscriptionRecord record = storedRecord(QStringLiteral("words"), std::nullopt);
        record.recordingMode = recordingMode;
        if (legacyRefineKind)
            record.processingMeta =
                FieldEncryptor::encrypt(QStringLiteral(R"({"refineKind":"%1"})").arg(*legacyRefineKind));
        if (legacySelection)
            record.context = encryptedContext(*legacySelection);
        QTEST(record.isEditHistoryRecord(), "isEdit");
        QTEST(record.historyRecordingMode(), "mode");
    }

    void flags_data() {
        QTest::addColumn<OptionalText>("recordingMode");
        QTest::addColumn<OptionalText>("status");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<OptionalText>("audioFilename");
        QTest::addColumn<bool>("canRetry");
        QTest::addColumn<bool>("canPlay");
        QTest::addColumn<bool>("canRetryFromRecording");
        QTest::addColumn<bool>("counts");
        QTest::addColumn<bool>("cancelled");
        const OptionalText dictation("dictation"), edit("edit"), error("error"), cancelled("cancelled"), none,
            file("a.ogg"), spaces("   ");
        QTest::newRow("successful dictation with audio")
            << dictation << none << "text" << file << false << true << true << true << false;
        QTest::newRow("successful dictation without audio")
            << dictation << none << "text" << none << false << false << false << true << false;
        QTest::newRow("successful edit")
            << edit << none << "text" << file << false << true << false << false << false;
        QTest::newRow("failed, transcript")
            << dictation << error << "text" << none << true << false << false << false << false;
        QTest::newRow("failed, blank transcript, no file")
            << dictation << error << " \n"
            << none << false << false << false << false << false;
        QTest::newRow("failed, empty transcript, file")
            << dictation << error << "" << file << true << true << false << false << false;
        QTest::newRow("failed, file name of spaces")
            << dictation << error << "" << spaces << true << false << false << false << false;
        QTest::newRow("failed edit") << edit << error << "text" << file << false << true << false << false
                                     << false;
        QTest::newRow("cancelled") << dictation << cancelled << "" << file << true << true << false << false
                                   << true;
    }
    void flags() {
        QFETCH(OptionalText, recordingMode);
        QFETCH(OptionalText, status);
        QFETCH(QString, transcript);
        QFETCH(OptionalText, audioFilename);
        TranscriptionRecord record = storedRecord(transcript, status, audioFilename);
        record.recordingMode = recordingMode;
        QTEST(record.canRetry(), "canRetry");
        QTEST(record.canPlayHistoryAudio(), "canPlay");
        QTEST(record.canRetryFromRecording(), "canRetryFromRecording");
        QTEST(record.countsTowardDictationStats(), "counts");
        QTEST(record.isCancelled(), "cancelled");
    }

    void fileNameThatDoesNotDecrypt() {
        TranscriptionRecord record = storedRecord(QString(), QStringLiteral("error"));
        record.audioFilename = QStringLiteral("enc1:damaged");
        QVERIFY(!record.canRetry());
        QVERIFY(!record.canPlayHistoryAudio());
    }

    void editAndCorrectionMetadata_data() {
        QTest::addColumn<OptionalText>("editedText");
        QTest::addColumn<OptionalText>("editedTextStatus");
        QTest::addColumn<std::optional<bool>>("revertedAI");
        QTest::addColumn<bool>("correctionQueued");
        QTest::addColumn<OptionalText>("filterReason");
        QTest::addColumn<bool>("hasMetadata");
        QTest::addColumn<bool>("canRetryFromRecording");
        const OptionalText none;
        QTest::newRow("nothing") << none << none << std::optional<bool>() << false << none << false << true;
        QTest::newRow("blank texts only") << OptionalText(" ") << OptionalText("\n") << std::optional<bool>()
                                          << false << OptionalText("") << false << true;
        QTest::newRow("rejected") << none << OptionalText("REJECTED") << std::optional<bool>() << false
                                  << none << true << false;
        QTest::newRow("not extracted") << none << OptionalText("NOT_EXTRACTED") << std::optional<bool>()
                                       << false << none << true << true;
        QTest::newRow("extracted and filtered") << none << OptionalText("EXTRACTED") << std::optional<bool>()
                                                << false << OptionalText("too short") << true << true;
        QTest::newRow("extracted, filtered and queued")
            << none << OptionalText("EXTRACTED") << std::optional<bool>() << true << OptionalText("too short")
            << true << false;
        QTest::newRow("extracted, not filtered")
            << none << OptionalText("EXTRACTED") << std::optional<bool>() << false << none << true << false;
        QTest::newRow("reverted flag false") << none << OptionalText("NOT_EXTRACTED")
                                             << std::optional<bool>(false) << false << none << true << false;
        QTest::newRow("edited text") << OptionalText("changed") << OptionalText("NOT_EXTRACTED")
                                     << std::optional<bool>() << false << none << true << false;
    }
    void editAndCorrectionMetadata() {
        QFETCH(OptionalText, editedText);
        QFETCH(OptionalText, editedTextStatus);
        QFETCH(std::optional<bool>, revertedAI);
        QFETCH(bool, correctionQueued);
        QFETCH(OptionalText, filterReason);
        TranscriptionRecord record =
            storedRecord(QStringLiteral("text"), std::nullopt, QStringLiteral("a.ogg"));
        record.editedText = editedText;
        record.editedTextStatus = editedTextStatus;
        record.editedHasRevertedAI = revertedAI;
        if (correctionQueued)
            record.correctionQueuedAt = QDateTime::currentDateTimeUtc();
        record.extractionFilterReason = filterReason;
        QTEST(record.hasEditOrCorrectionMetadata(), "hasMetadata");
        QTEST(record.canRetryFromRecording(), "canRetryFromRecording");
    }

    void outputModes_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("mode");
        using TessimarCore::OutputMode;
        QTest::newRow("Prompt") << "Prompt" << int(OutputMode::prompt);
        QTest::newRow("Direct") << "Direct" << int(OutputMode::direct);
        QTest::newRow("Code") << "Code" << int(OutputMode::direct);
        QTest::newRow("Chat") << "Chat" << int(OutputMode::chat);
        QTest::newRow("Bash") << "Bash" << int(OutputMode::bash);
        QTest::newRow("Commit") << "Commit" << int(OutputMode::bash);
        QTest::newRow("commit in lower case") << "commit" << int(OutputMode::direct);
        QTest::newRow("empty") << "" << int(OutputMode::direct);
    }
    void outputModes() {
        QFETCH(QString, stored);
        TranscriptionRecord record = storedRecord(QStringLiteral("t"), std::nullopt);
        record.mode = stored;
        QTEST(int(record.outputModeEnum()), "mode");
    }

    void translationTarget_data() {
        QTest::addColumn<OptionalText>("stored");
        QTest::addColumn<OptionalText>("id");
        QTest::newRow("absent") << OptionalText() << OptionalText();
        QTest::newRow("empty") << OptionalText("") << OptionalText();
        QTest::newRow("unknown") << OptionalText("Klingon") << OptionalText();
        QTest::newRow("French") << OptionalText("French") << OptionalText("French");
    }
    void translationTarget() {
        QFETCH(OptionalText, stored);
        TranscriptionRecord record = storedRecord(QStringLiteral("t"), std::nullopt);
        record.targetTranslationLanguage = stored;
        const auto language = record.targetTranslationLanguageEnum();
        QTEST(language ? OptionalText(language->id) : OptionalText(), "id");
    }

    void displayText_data() {
        QTest::addColumn<OptionalText>("status");
        QTest::addColumn<OptionalText>("errorReason");
        QTest::addColumn<OptionalText>("editedText");
        QTest::addColumn<OptionalText>("refinedText");
        QTest::addColumn<QString>("shown");
        const OptionalText none;
        const OptionalText error("error");
        QTest::newRow("prefixed timeout")
            << error << OptionalText("Transcription failed: Request timed out (30s)") << none << none
            << "The network timed out. Please try again.";
        QTest::newRow("reason of spaces") << error << OptionalText("   ") << none << none << "   ";
        QTest::newRow("no reason") << error << none << none << none << "Transcription failed";
        QTest::newRow("known key") << error << OptionalText("error.noSpeechDetected ") << none << none
                                   << "No speech detected.";
        QTest::newRow("cancelled, free text") << OptionalText("cancelled") << OptionalText("weird failure")
                                              << none << OptionalText("refined") << "Transcription failed";
        QTest::newRow("edited text of one space")
            << none << none << OptionalText(" ") << OptionalText("refined") << " ";
        QTest::newRow("empty edited and refined")
            << none << none << OptionalText("") << OptionalText("") << "";
        QTest::newRow("refined") << none << none << none << OptionalText("refined") << "refined";
        QTest::newRow("transcript") << none << none << none << none << "the transcript";
    }
    void displayText() {
        QFETCH(OptionalText, status);
        QFETCH(OptionalText, errorReason);
        QFETCH(OptionalText, editedText);
        QFETCH(OptionalText, refinedText);
        TranscriptionRecord record = storedRecord(QStringLiteral("the transcript"), status);
        record.errorReason = errorReason;
        record.editedText = editedText;
        record.refinedText = refinedText;
        QTEST(record.displayText(), "shown");
    }

    void failureReasonKeys_data() {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("key");
        QTest::newRow("known key, trailing space") << "error.refineTimeout "
                                                   << "error.refineTimeout";
        QTest::newRow("every known key") << "error.processingCancelledNoRetry"
                                         << "error.processingCancelledNoRetry";
        QTest::newRow("rate limit sentence") << "Rate limited. Please try again later."
                                             << "error.rateLimited";
        QTest::newRow("retry after in capitals") << "RATE LIMITED. RETRY AFTER 30 SECONDS"
                                                 << "error.rateLimited";
        QTest::newRow("timeout") << "  request timed out after 10s"
                                 << "error.networkTimeout";
        QTest::newRow("file not found, capital R") << "Recording file not found"
                                                   << "error.recordingFileNotFound";
        QTest::newRow("file not found with more") << "recording file not found!"
                                                  << "history.transcriptionFailed";
        QTest::newRow("prefix around a key") << "transcription FAILED: error.networkUnavailable"
                                             << "error.networkUnavailable";
        QTest::newRow("nested prefixes") << "Transcription failed: Transcription failed: request timed out"
                                         << "error.networkTimeout";
        QTest::newRow("other text") << "socket closed"
                                    << "history.transcriptionFailed";
        QTest::newRow("blank") << " \t"
                               << "history.transcriptionFailed";
    }
    void failureReasonKeys() {
        QFETCH(QString, reason);
        QTEST(HistoryErrorReason(reason).feedbackKey(), "key");
    }
};

ORVO_TEST_MAIN(tst_HistoryRecordDerivedState)
#include "tst_HistoryRecordDerivedState.moc"
