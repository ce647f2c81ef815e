#include "RecordedAnalytics.h"
#include "SavingFixture.h"
#include "SavingTestCase.h"
#include "SessionFixture.h"

#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/CrashReportFile.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/TokenStorage.h>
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
#include <TessimarCore/Models/BackgroundRefinementOutcome.h>
#include <TessimarCore/Models/RefineModelOption.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/SignedInAccount.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationHistorySaving.h>
#include <Dictation/DictationRefinement.h>
#include <Services/BackgroundRefinementHistory.h>
#include <Services/BackgroundRefinementHistoryOwner.h>
#include <Services/TranscriptionRecordLookup.h>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboard;
using OptionalText = std::optional<QString>;
using Scheduling = OrvoKeyboardHelper::LifetimeStatistics::FoldScheduling;
using TessimarCore::TranscriptionAudioAttachment;
using Testing::editorContext;
using Testing::failStopKeepingRecording;
using Testing::SavingFixture;

// A dictation's history record: saved field by field, the direct retry's target written in place, the
// recording attached late, and the debug artifact of the alpha variant.
class tst_HistorySaving : public Testing::SavingTestCase {
    Q_OBJECT

    // "user-1" signed in on the process's account client, as the main program leaves it; signed out at
    // the end.
    struct SignedInAccount {
        CommonAuth::TokenStorage& tokens = *CommonAuth::AuthClient::shared().tokenStorage();
        const QUuid generation = TestSupport::saveSignedInAccount(tokens, QStringLiteral("user-1"));
        SignedInAccount() { TestSupport::await(CommonAuth::AccountClient::shared().setup()); }
        ~SignedInAccount() {
            tokens.clearPlatformToken();
            TestSupport::await(CommonAuth::AccountClient::shared().setup());
        }
    };

    // The early raw text `raw` of the ticket's dictation, delivered under the credential `generation`.
    static Dictation::EarlyRawDelivery
    earlyRawDelivery(const QString& raw, const TessimarCore::BackgroundRefinementCoordinator::Ticket& ticket,
                     const QUuid& generation) {
        TessimarCore::StreamingTranscriptionResult whole;
        whole.text = raw;
        whole.resultID = ticket.resultID;
        return {whole, ticket, TessimarCore::DictationPunctuationMode::smart, {}, generation};
    }

private Q_SLOTS:
    void savesADictationFieldByField() {
        SavingFixture fixture;
        QVERIFY(fixture.ready());
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(fixture.session->historySaving().saveTranscriptionRecord(false, Scheduling::immediate));
        const auto records = fixture.stored();
        QCOMPARE(records.size(), 1u);
        const TranscriptionRecord& record = *records.front();
        // Encrypted columns hold "enc1:" text that decrypts to the session's values.
        for (const auto& encrypted : {std::optional(record.text), record.asrProvider, record.refineModel,
                                      record.audioFilename, record.audioFileType, record.sessionDiagnostics})
            QVERIFY(encrypted && encrypted->startsWith(FieldEncryptor::prefix));
        QCOMPARE(record.decryptedText(), QStringLiteral("raw words here"));
        QCOMPARE(FieldEncryptor::decrypt(record.asrProvider), OptionalText("asr-a"));
        QCOMPARE(FieldEncryptor::decrypt(record.refineModel),
                 OptionalText(TessimarCore::RefineModelOption::analyticsId(QStringLiteral("model-x"))));
        QCOMPARE(FieldEncryptor::decrypt(record.audioFilename), OptionalText("take.ogg"));
        QCOMPARE(FieldEncryptor::decrypt(record.audioFileType), OptionalText("ogg"));
        QCOMPARE(record.audioFileSize, std::optional<qint64>(2048));
        // Plain columns are plain.
        QCOMPARE(record.refinedText, OptionalText("Raw words here, refined."));
        QCOMPARE(record.mode, QStringLiteral("Chat"));
        QCOMPARE(record.language, OptionalText("en"));
        QCOMPARE(record.duration, std::optional<double>(3.5));
        QCOMPARE(record.wordCount, 4);
        QCOMPARE(record.recordingMode, OptionalText("dictation"));
        QCOMPARE(record.targetTranslationLanguage, OptionalText("French"));
        QVERIFY(!record.status && !record.errorReason);
        QCOMPARE(record.metaAppVersion, OptionalText("2.4.0"));
        QCOMPARE(record.appName, OptionalText("Editor"));
        QCOMPARE(record.appBundleId, OptionalText("org.example.editor"));
        QCOMPARE(record.appType, OptionalText("ide"));
        // The processing metadata survives only as diagnostics.
        QVERIFY(!record.context && !record.processingMeta && !record.alphaDebugSummary);
        const auto diagnostics = record.decodedSessionDiagnostics();
        QVERIFY(diagnostics);
        QCOMPARE(diagnostics->refineKind, OptionalText("dictation"));
        QCOMPARE(diagnostics->refineMode, OptionalText("Chat"));
        QCOMPARE(diagnostics->refineTranslationLanguage, OptionalText("French"));
        QCOMPARE(diagnostics->inputSelectedRangeLength, std::optional<qint64>(5));
        QCOMPARE(diagnostics->inputSelectedTextLength, std::optional<qint64>(5));
        QCOMPARE(diagnostics->inputEffectiveSelectedTextLength, std::optional<qint64>(5));
        QVERIFY(!diagnostics->editModeActivatedLate);

        // The popover's last dictation is the record just saved.
        QCOMPARE(fixture.session->lastSuccessfulTranscription(),
                 std::optional(MenuBarAppState::LastSuccessfulTranscription{
                     record.id, QStringLiteral("Raw words here, refined."), record.createdAt}));

        QVERIFY(log->contains(QStringLiteral("Saved TranscriptionRecord: 4 words, 3.5s")));
        QVERIFY(log->contains(QStringLiteral("Transcription saved and Main App notified (14 chars)")));
        QCOMPARE(fixture.eventNames(), QStringList{"voice_capture_completed"});
        QCOMPARE(fixture.notifiedIDs(1), QStringList{CommonKit::uuidText(record.id)});
    }

    void logsWholeSecondsWithAPoint() {
        SavingFixture fixture;
        fixture.session->dictation().recording.duration = 12.0;
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(fixture.session->historySaving().saveTranscriptionRecord(false, Scheduling::immediate));
        QVERIFY(log->contains(QStringLiteral("Saved TranscriptionRecord: 4 words, 12.0s")));
    }

    void refineFailureMakesAnErrorRecord_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<OptionalText>("reasonKey");
        QTest::addColumn<std::optional<AnalyticsErrorType>>("errorType");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("storedReason");
        QTest::addColumn<QString>("eventType");
        QTest::newRow("reason key recorded")
            << "The refinement failed." << OptionalText("error.refineTimeout")
            << std::optional(AnalyticsErrorType::timeout) << "refine_timeout"
            << "error.refineTimeout" << rawValue(AnalyticsErrorType::timeout);
        QTest::newRow("message only") << "The refinement failed." << OptionalText()
                                      << std::optional(AnalyticsErrorType::network) << "refine_network"
                                      << "The refinement failed." << rawValue(AnalyticsErrorType::network);
        QTest::newRow("processing cancelled") << "error.processingCancelled" << OptionalText()
                                              << std::optional<AnalyticsErrorType>() << "processing_cancelled"
                                              << "error.processingCancelled"
                                              << "unknown";
    }
    void refineFailureMakesAnErrorRecord() {
        QFETCH(QString, message);
        QFETCH(OptionalText, reasonKey);
        QFETCH(std::optional<AnalyticsErrorType>, errorType);
        QFETCH(QString, detail);
        SavingFixture fixture;
        QVERIFY(fixture.ready());
        fixture.session->setErrorMessage(message);
        fixture.session->refinement().setLastRefineErrorReasonKey(reasonKey);
        fixture.session->dictation().refine.errorType = errorType;
        fixture.session->dictation().refine.errorDetail = detail;
        QVERIFY(fixture.session->historySaving().saveTranscriptionRecord(false, Scheduling::immediate));
        const auto record = fixture.stored().front();
        QCOMPARE(record->status, OptionalText("error"));
        QVERIFY(!record->refinedText);
        QCOMPARE(record->decryptedText(), QStringLiteral("raw words here"));
        QTEST(*record->errorReason, "storedReason");
        QVERIFY(!fixture.session->lastSuccessfulTranscription());
        QCOMPARE(fixture.eventNames(), QStringList{"voice_capture_failed"});
        const QVariantMap properties = *fixture.outcomeEvents().front().parameters;
        QCOMPARE(properties.value("error_stage").toString(), QStringLiteral("refine"));
        QTEST(properties.value("error_type").toString(), "eventType");
        QCOMPARE(properties.value("error_detail").toString(), detail);
        QCOMPARE(properties.value("platform").toString(), QStringLiteral("macos"));
        QCOMPARE(properties.value("asr_mode").toString(), QStringLiteral("http"));
        QCOMPARE(properties.value("recording_duration_ms").toInt(), 3500);
        QCOMPARE(fixture.notifiedIDs(1), QStringList{CommonKit::uuidText(record->id)});
    }

    void nothingToSave_data() {
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("empty transcript") << true << "" << QStringList{};
        QTest::newRow("no store context") << false << "words" << QStringList{"voice_capture_completed"};
    }
    void nothingToSave() {
        QFETCH(bool, withStore);
        QFETCH(QString, transcript);
        SavingFixture fixture(withStore);
        QVERIFY(fixture.ready());
        fixture.session->dictation().transcript.original = transcript;
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(!fixture.session->historySaving().saveTranscriptionRecord(true, Scheduling::immediate));
        QVERIFY(fixture.stored().empty());
        QTEST(fixture.eventNames(), "events");
        QCOMPARE(log->contains(QStringLiteral("ModelContext not available, skipping database write")),
                 !withStore);
        QVERIFY(!fixture.session->dictation().retry.directRetryTargetRecordID);
        QCOMPARE(fixture.notifiedIDs(0), QStringList{});
    }

    void failedCommitLeavesTheRetryTarget() {
        SavingFixture fixture;
        QVERIFY(fixture.ready());
        const auto earlier = fixture.insertRecord([](TranscriptionRecord&) {});
        const auto target = fixture.insertRecord(
            [](TranscriptionRecord& record) { record.status = QStringLiteral("error"); });
        fixture.session->historySaving().refreshLastSuccessfulTranscription();
        QSignalSpy lastChanged(fixture.session.get(), &MenuBarAppState::lastSuccessfulTranscriptionChanged);
        fixture.session->dictation().retry.directRetryTargetRecordID = target->id;
        // A pending row whose identifier is taken makes the commit fail.
        fixture.context->insert(std::make_shared<TranscriptionRecord>(*target));
        QVERIFY(!fixture.session->historySaving().saveTranscriptionRecord(true, Scheduling::immediate));
        QCOMPARE(fixture.session->dictation().retry.directRetryTargetRecordID,
                 std::optional<QUuid>(target->id));
        QCOMPARE(fixture.session->lastSuccessfulTranscription()->recordID, earlier->id);
        QCOMPARE(lastChanged.size(), 0);
        const auto records = fixture.stored();
        QCOMPARE(records.size(), 2u);
        QCOMPARE(records.back()->decryptedText(), QStringLiteral("first try"));
        QCOMPARE(records.back()->status, OptionalText("error"));
        QVERIFY(!fixture.context->hasChanges());
        QCOMPARE(fixture.notifiedIDs(0), QStringList{});
    }

    void directRetry_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("withResultAudio");
        QTest::addColumn<bool>("updatesInPlace");
        QTest::newRow("failed target takes the result") << "error" << true << true;
        QTest::newRow("result without audio keeps the target's") << "error" << false << true;
        QTest::newRow("target with edit data is refused") << "edited" << true << false;
        QTest::newRow("target that cannot be retried") << "success" << true << false;
        QTest::newRow("deleted target") << "deleted" << true << false;
    }
    void directRetry() {
        QFETCH(QString, target);
        QFETCH(bool, withResultAudio);
        QFETCH(bool, updatesInPlace);
        SavingFixture fixture;
        QVERIFY(fixture.ready());
        const auto existing = fixture.insertRecord([&](TranscriptionRecord& record) {
            if (target != QLatin1String("success"))
                record.status = QStringLiteral("error");
            if (target == QLatin1String("edited"))
                record.editedTextStatus = QStringLiteral("REJECTED");
            record.audioFilename = FieldEncryptor::encrypt(QStringLiteral("old.ogg"));
            record.audioFileSize = 1000;
            record.audioFileType = FieldEncryptor::encrypt(QStringLiteral("ogg"));
        });
        if (target == QLatin1String("deleted")) {
            ModelContext other(fixture.container);
            other.remove(other.fetch<TranscriptionRecord>().front());
            other.save();
        }
        const QUuid targetID = existing->id;
        fixture.session->dictation().retry.directRetryTargetRecordID = targetID;
        if (!withResultAudio)
            fixture.session->dictation().setStopAudioAttachment(std::nullopt);
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(fixture.session->historySaving().saveTranscriptionRecord(false, Scheduling::immediate));

        const auto records = fixture.stored();
        const size_t rows = updatesInPlace || target == QLatin1String("deleted") ? 1u : 2u;
        QCOMPARE(records.size(), rows);
        QCOMPARE(
            log->contains(QStringLiteral("Updated direct retry TranscriptionRecord: 4 words, targetId=") +
                          CommonKit::uuidText(targetID)),
            updatesInPlace);
        QCOMPARE(log->contains(
                     QStringLiteral("Saved TranscriptionRecord after direct retry fallback: 4 words, 3.5s")),
                 !updatesInPlace);
        QCOMPARE(log->contains(
                     QStringLiteral("Direct retry target unavailable; inserting new history row: targetId=") +
                     CommonKit::uuidText(targetID)),
                 !updatesInPlace);
        QVERIFY(!fixture.session->dictation().retry.directRetryTargetRecordID);
        const auto& saved = updatesInPlace ? records.front() : records.back();
        if (updatesInPlace) {
            QCOMPARE(saved->id, existing->id);
            QCOMPARE(saved->createdAt, existing->createdAt);
            QVERIFY(!saved->status);
            QCOMPARE(saved->decryptedText(), QStringLiteral("raw words here"));
            QCOMPARE(FieldEncryptor::decrypt(saved->audioFilename),
                     OptionalText(withResultAudio ? "take.ogg" : "old.ogg"));
        }
        QCOMPARE(fixture.notifiedIDs(1), QStringList{CommonKit::uuidText(saved->id)});
        QCOMPARE(fixture.session->lastSuccessfulTranscription()->recordID, saved->id);
    }

    void markedRecordBecomesTheNextTarget() {
        SavingFixture fixture;
        fixture.session->setErrorMessage(QStringLiteral("error.processingCancelled"));
        QVERIFY(fixture.session->historySaving().saveTranscriptionRecord(true, Scheduling::immediate));
        const QUuid first = fixture.stored().front()->id;
        QCOMPARE(fixture.session->dictation().retry.directRetryTargetRecordID, std::optional<QUuid>(first));
        fixture.session->setErrorMessage(std::nullopt);
        fixture.session->dictation().transcript.original = QStringLiteral("second attempt");
        QVERIFY(fixture.session->historySaving().saveTranscriptionRecord(false, Scheduling::immediate));
        const auto records = fixture.stored();
        QCOMPARE(records.size(), 1u);
        QCOMPARE(records.front()->id, first);
        QCOMPARE(records.front()->decryptedText(), QStringLiteral("second attempt"));
    }

    // A locked keyring leaves the key out of reach: the save stops before the store, reports nothing and
    // tells nobody. Runs on a bus and keyring of its own, since locking the shared one would fail every
    // other test program of the run.
    void lockedKeyringSavesNothing() {
        QProcess scenario;
        scenario.setProcessChannelMode(QProcess::MergedChannels);
        scenario.start(QStringLiteral(ORVO_HELPER_TEST_DIR "/locked-keyring-saving.sh"),
                       {QStringLiteral(ORVO_HELPER_SAVING_CHILD),
                        TestSupport::scratchPath(QStringLiteral("locked-keyring-saving"))});
        QVERIFY(scenario.waitForFinished(120000));
        const QString output = QString::fromUtf8(scenario.readAll());
        QVERIFY2(scenario.exitStatus() == QProcess::NormalExit && scenario.exitCode() == 0,
                 qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("unlocked-saved")), qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("locked-saved-nothing")), qPrintable(output));
    }

    // A recording still being written when the record is saved is attached once it comes; the record is
    // announced once, after that, whatever came of it.
    void backfillAttachesALateRecording_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("recording arrives") << "arrives";
        QTest::newRow("record deleted meanwhile") << "deleted";
        QTest::newRow("no recording after all") << "nothing";
        QTest::newRow("recording failed") << "failed";
    }
    void backfillAttachesALateRecording() {
        QFETCH(QString, situation);
        SavingFixture fixture;
        QVERIFY(fixture.ready());
        fixture.session->dictation().setStopAudioAttachment(std::nullopt);
        auto pending = std::make_shared<CommonKit::Completion<std::optional<TranscriptionAudioAttachment>>>();
        fixture.session->dictation().recording.stopAudioAttachmentTask = pending;
        QVERIFY(fixture.session->historySaving().saveTranscriptionRecord(false, Scheduling::immediate));
        const QUuid id = fixture.stored().front()->id;
        QVERIFY(!fixture.stored().front()->audioFilename);
        QCOMPARE(fixture.notifiedIDs(0), QStringList());
        if (situation == QLatin1String("deleted")) {
            ModelContext other(fixture.container);
            other.remove(other.fetch<TranscriptionRecord>().front());
            other.save();
        }
        const auto log = TestSupport::CapturingLog::install();
        if (situation == QLatin1String("failed"))
            pending->fail(std::make_exception_ptr(std::runtime_error("disk full")));
        else
            pending->resolve(situation == QLatin1String("nothing")
                                 ? std::nullopt
                                 : std::optional(TranscriptionAudioAttachment{
                                       {QStringLiteral("late.wav"), 900, 512}, QStringLiteral("audio/wav")}));
        QCOMPARE(fixture.notifiedIDs(1), QStringList{CommonKit::uuidText(id)});
        // By the time the record is announced its recording is attached.
        if (situation == QLatin1String("arrives")) {
            const auto record = fixture.stored().front();
            QCOMPARE(FieldEncryptor::decrypt(record->audioFilename), OptionalText("late.wav"));
            QCOMPARE(FieldEncryptor::decrypt(record->audioFileType), OptionalText("wav"));
            QCOMPARE(record->audioFileSize, std::optional<qint64>(512));
            QVERIFY(log->contains(QStringLiteral("Backfilled audio attachment for history record ") +
                                  CommonKit::uuidText(id)));
        }
        // A later record's announcement comes after it, and nothing more of the first came between.
        fixture.session->dictation().setStopAudioAttachment(TranscriptionAudioAttachment{
            {QStringLiteral("next.ogg"), 1000, 64}, QStringLiteral("audio/ogg")});
        QVERIFY(fixture.session->historySaving().saveTranscriptionRecord(false, Scheduling::immediate));
        QStringList expected{CommonKit::uuidText(id)};
        for (const auto& record : fixture.stored()) {
            if (record->id != id)
                expected.append(CommonKit::uuidText(record->id));
        }
        QCOMPARE(fixture.notifiedIDs(2), expected);
        QCOMPARE(log->count(QStringLiteral(" no longer exists")),
                 situation == QLatin1String("deleted") ? 1 : 0);
    }

    void alphaVariantKeepsDebugData() {
        const CommonKit::BundleInfo production = CommonKit::BundleInfo::main();
        CommonKit::BundleInfo alpha = production;
        alpha.infoDictionary.insert(QStringLiteral("AppVariant"), QStringLiteral("alpha"));
        CommonKit::BundleInfo::setMain(alpha);
        const auto restore = qScopeGuard([production] { CommonKit::BundleInfo::setMain(production); });
        SavingFixture fixture;
        QTemporaryDir artifacts;
        HistoryDebugArtifactStore::setOverrideBaseDirectory(artifacts.path());
        const auto unset =
            qScopeGuard([] { HistoryDebugArtifactStore::setOverrideBaseDirectory(std::nullopt); });
        QVERIFY(fixture.session->historySaving().saveTranscriptionRecord(false, Scheduling::immediate));
        const auto record = fixture.stored().front();
        QCOMPARE(FieldEncryptor::decrypt(record->refineModel), OptionalText("model-x"));
        QCOMPARE(record->decodedAlphaDebugSummary()->refineKind, OptionalText("dictation"));
        QVERIFY(QFileInfo::exists(*HistoryDebugArtifactStore::fileURL(record->id)));
        const auto artifact = fixture.session->historySaving().makeAlphaHistoryDebugArtifact(*record);
        QCOMPARE(artifact->context->appName, QStringLiteral("Editor"));
        // Without a context or prompt snapshot there is nothing to keep.
        fixture.session->contexts().setCurrentContext(std::nullopt);
        QVERIFY(!fixture.session->historySaving().makeAlphaHistoryDebugArtifact(*record));
        // The start context stands in for a missing current one.
        fixture.session->dictation().start.context = editorContext();
        QCOMPARE(fixture.session->historySaving().makeAlphaHistoryDebugArtifact(*record)->context->bundleId,
                 QStringLiteral("org.example.editor"));
    }

    void productionVariantMakesNoArtifact() {
        SavingFixture fixture;
        QVERIFY(fixture.session->historySaving().saveTranscriptionRecord(false, Scheduling::immediate));
        QVERIFY(!fixture.session->historySaving().makeAlphaHistoryDebugArtifact(*fixture.stored().front()));
    }

    void knownRecordingStartsNoBackfill() {
        SavingFixture fixture;
        QVERIFY(fixture.ready());
        auto pending = std::make_shared<CommonKit::Completion<std::optional<TranscriptionAudioAttachment>>>();
        fixture.session->dictation().recording.stopAudioAttachmentTask = pending;
        QVERIFY(fixture.session->historySaving().saveTranscriptionRecord(false, Scheduling::immediate));
        pending->resolve(TranscriptionAudioAttachment{{QStringLiteral("late.wav"), 900, 512}, QString()});
        QCOMPARE(fixture.notifiedIDs(2).size(), 1);
        QCOMPARE(FieldEncryptor::decrypt(fixture.stored().front()->audioFilename), OptionalText("take.ogg"));
    }

    // A dictation whose raw text came early: a successful record waits for the late refinement and keeps
    // the ticket; a delivery for an account no longer signed in makes no record; an error record and every
    // save that aborts give the ticket back at once. The session keeps no delivery either way.
    void savingWithAnEarlyRawDelivery_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("waitsForRefinement");
        QTest::newRow("a current delivery") << "current" << true << 1 << true;
        QTest::newRow("a delivery of an account signed out since") << "stale" << false << 0 << false;
        QTest::newRow("an error record") << "error" << true << 1 << false;
        QTest::newRow("no store") << "no store" << false << 0 << false;
        QTest::newRow("a failed commit") << "failed commit" << false << 0 << false;
    }
    void savingWithAnEarlyRawDelivery() {
        QFETCH(QString, situation);
        QFETCH(bool, saved);
        QFETCH(int, records);
        QFETCH(bool, waitsForRefinement);
        const SignedInAccount account;
        BackgroundRefinementHistoryOwner owner(CommonAuth::AccountClient::shared(), nullptr);
        QVERIFY(owner.backgroundRefinementContext());
        SavingFixture fixture(situation != QLatin1String("no store"),
                              [&owner](MenuBarAppState::Collaborators& collaborators) {
                                  collaborators.backgroundRefinementOwner = &owner;
                              });
        QVERIFY(fixture.ready());
        const auto ticket = owner.coordinator().reserve(QStringLiteral("user-1"), QUuid::createUuid(),
                                                        QStringLiteral("result-1"));
        QVERIFY(ticket);
        fixture.session->dictation().earlyRawDelivery =
            earlyRawDelivery(QStringLiteral("raw words here"), *ticket, account.generation);
        if (situation == QLatin1String("stale")) {
            // Another account signed in before the delivery was saved: a renewed credential of the same
            // account would still take it.
            TestSupport::saveSignedInAccount(account.tokens, QStringLiteral("user-2"));
            TestSupport::await(CommonAuth::AccountClient::shared().setup());
        }
        if (situation == QLatin1String("error"))
            fixture.session->setErrorMessage(QStringLiteral("error.refineFailed"));
        if (situation == QLatin1String("failed commit")) {
            // A pending row whose identifier is taken makes the commit fail.
            const auto taken = fixture.insertRecord([](TranscriptionRecord&) {});
            fixture.context->insert(std::make_shared<TranscriptionRecord>(*taken));
            records = 1;
        }

        QCOMPARE(fixture.session->historySaving().saveTranscriptionRecord(false, Scheduling::immediate),
                 saved);
        const auto stored = fixture.stored();
        QCOMPARE(int(stored.size()), records);
        QCOMPARE(owner.coordinator().isPending(*ticket), waitsForRefinement);
        QVERIFY(!fixture.session->dictation().earlyRawDelivery);
        if (situation == QLatin1String("current")) {
            QCOMPARE(stored.front()->metaUserId, OptionalText("user-1"));
            QCOMPARE(stored.front()->backgroundRefinementAttemptID, std::optional(ticket->attemptID));
        } else if (situation == QLatin1String("error")) {
            QCOMPARE(stored.front()->status, OptionalText("error"));
            QVERIFY(!stored.front()->metaUserId && !stored.front()->backgroundRefinementAttemptID);
        }
    }

    // A dictation whose raw text came early and whose recording was still being written when its record
    // was saved: two writers then change the new record, the late refinement in a context of its own and
    // the recording's backfill in the session's. Whichever saves second starts over on the record as the
    // first left it, so the record ends refined and with its recording in either order.
    void bothLateWritersOfANewRecordKeepTheirChange_data() {
        QTest::addColumn<bool>("refinementFirst");
        QTest::newRow("the refinement saves first") << true;
        QTest::newRow("the recording saves first, after the refinement read the record") << false;
    }
    void bothLateWritersOfANewRecordKeepTheirChange() {
        QFETCH(bool, refinementFirst);
        const SignedInAccount account;
        BackgroundRefinementHistoryOwner owner(CommonAuth::AccountClient::shared(), nullptr);
        SavingFixture fixture(true, [&owner](MenuBarAppState::Collaborators& collaborators) {
            collaborators.backgroundRefinementOwner = &owner;
        });
        QVERIFY(fixture.ready());
        const auto ticket = owner.coordinator().reserve(QStringLiteral("user-1"), QUuid::createUuid(),
                                                        QStringLiteral("result-1"));
        QVERIFY(ticket);
        // A direct dictation, inserted raw: the kind a late refinement may refine.
        fixture.session->setCurrentMode(TessimarCore::OutputMode::direct);
        fixture.session->dictation().refine.translationLanguage = std::nullopt;
        fixture.session->setTranscribedText(fixture.session->dictation().transcript.original);
        fixture.session->dictation().earlyRawDelivery =
            earlyRawDelivery(fixture.session->dictation().transcript.original, *ticket, account.generation);
        fixture.session->dictation().setStopAudioAttachment(std::nullopt);
        auto pending = std::make_shared<CommonKit::Completion<std::optional<TranscriptionAudioAttachment>>>();
        fixture.session->dictation().recording.stopAudioAttachmentTask = pending;
        QVERIFY(fixture.session->historySaving().saveTranscriptionRecord(false, Scheduling::immediate));
        const auto saved = fixture.stored();
        QCOMPARE(saved.size(), std::size_t(1));
        const QUuid id = saved.front()->id;
        const auto receipt = BackgroundRefinementHistory::receipt(*saved.front());
        QVERIFY(receipt);
        const TranscriptionAudioAttachment recording{{QStringLiteral("late.wav"), 900, 512},
                                                     QStringLiteral("audio/wav")};
        const QString refined = QStringLiteral("Raw words here.");

        const auto log = TestSupport::CapturingLog::install();
        if (refinementFirst) {
            // The session's context has read the record for the backfill when the refinement saves.
            const auto backfillRead = TranscriptionRecordLookup::find(id, *fixture.context);
            QVERIFY(backfillRead);
            TessimarCore::StreamingRefineResult result;
            result.refinedText = refined;
            owner.coordinator().receive(TessimarCore::BackgroundRefinementOutcome::refined(result), *ticket);
            QTRY_VERIFY_WITH_TIMEOUT(!fixture.stored().front()->backgroundRefinementAttemptID, 20000);
            pending->resolve(recording);
            QCOMPARE(fixture.notifiedIDs(1), QStringList{CommonKit::uuidText(id)});
        } else {
            // The refinement's own context read the record before the recording was attached to it.
            ModelContext refinement(fixture.container);
            const auto refinementRead = TranscriptionRecordLookup::find(id, refinement);
            QVERIFY(refinementRead);
            pending->resolve(recording);
            QCOMPARE(fixture.notifiedIDs(1), QStringList{CommonKit::uuidText(id)});
            QVERIFY(BackgroundRefinementHistory::applyAssumingLock(refined, *receipt, refinement));
        }
        const auto record = fixture.stored().front();
        QVERIFY(record->refinedText && record->refinedText->startsWith(QStringLiteral("Raw words here")));
        QVERIFY(!record->backgroundRefinementAttemptID && !record->backgroundRefinementResultID);
        QCOMPARE(FieldEncryptor::decrypt(record->audioFilename), OptionalText("late.wav"));
        QCOMPARE(record->audioFileSize, std::optional<qint64>(512));
        QVERIFY(log->contains(QStringLiteral("Backfilled audio attachment for history record ") +
                              CommonKit::uuidText(id)));
    }
};

ORVO_TEST_MAIN(tst_HistorySaving)
#include "tst_HistorySaving.moc"
