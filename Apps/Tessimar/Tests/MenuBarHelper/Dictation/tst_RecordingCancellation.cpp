#include "CancelledRecordingSession.h"
#include "SessionFixture.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/UnifiedLog.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QTest>

#include <App/MenuBarOverlaySession.h>
#include <Dictation/DictationCancellation.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationRetry.h>
#include <Dictation/DictationStart.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::FieldEncryptor::decrypt;
using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TessimarCore::RecoverableError;

namespace {

// 16 kHz, 16-bit mono.
constexpr qint64 bytesPerSecond = 32000;

OrvoKeyboard::DictationContext editorContext() {
    OrvoKeyboard::DictationContext context;
    context.bundleId = QStringLiteral("org.example.editor");
    context.appName = QStringLiteral("Editor");
    context.appType = OrvoKeyboard::AppType::ide;
    return context;
}

bool inRecordingCancelledError(const TessimarCore::AppStateMachine& machine) {
    const auto* error = machine.state().get<AppState::Error>();
    return error && error->kind == RecoverableError::recordingCancelled;
}

std::optional<qint64> cancelledDurationMS(const RecordedAnalytics& analytics) {
    for (const AnalyticsKit::AnalyticsEvent& event : analytics.events) {
        if (event.name == QStringLiteral("voice_capture_cancelled"))
            return event.parameters->value(QStringLiteral("recording_duration_ms")).toLongLong();
    }
    return std::nullopt;
}

// The lines logged above info.
class WarningLog : public CommonKit::UnifiedLog {
public:
    QStringList lines;
    bool isEnabled(Type) const override { return true; }
    void write(Type type, const QString&, const QString&, const QString& line) override {
        if (type == Type::defaultType || type == Type::error)
            lines.append(line);
    }
};

} // namespace

// A cancelled recording against the real transcription service and store: its teardown, the retry offer
// of five seconds or more, and the saved record that keeps its audio.
class tst_RecordingCancellation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        CancelledRecordingSession::useTestBundle(QStringLiteral("org.orvokeyboard.tests.cancel"));
    }
    void cleanup() { Testing::drainEvents(); }

    // Only five seconds of audio or more are offered for a retry and saved; the analytics event has the
    // drained audio's length either way.
    void retryOfferFromFiveSeconds_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<bool>("offered");
        QTest::newRow("4.99 s") << qint64{159680} << qint64{4990} << false;
        QTest::newRow("5.0 s") << qint64{160000} << qint64{5000} << true;
    }
    void retryOfferFromFiveSeconds() {
        QFETCH(qint64, bytes);
        QFETCH(qint64, milliseconds);
        QFETCH(bool, offered);
        CancelledRecordingSession cancelled;
        QVERIFY(cancelled.recordAndCancel(bytes));
        const std::optional<TessimarCore::RecordingAttemptID> attempt =
            cancelled.session().starting().attemptController().recordedAttemptID();
        QVERIFY(attempt);
        QCOMPARE(cancelled.harness().log->count(
                     QStringLiteral("Recording cancel requested: platform=linux attempt_id=") +
                     attempt->description() +
                     QStringLiteral(" source=state_machine local_capture_started=true")),
                 1);
        QTRY_COMPARE(cancelledDurationMS(*cancelled.analytics), std::optional{milliseconds});
        QCOMPARE(cancelled.session().overlayPresenter().overlay().container, ContainerPhase::hidden);
        if (!offered) {
            cancelled.harness().advanceUntil([] { return false; }, std::chrono::seconds(2));
            QVERIFY(!cancelled.session().cancellation().cancelledRecordingRetryID());
            QVERIFY(cancelled.stored().empty());
            QVERIFY(!inRecordingCancelledError(cancelled.machine()));
            return;
        }
        QVERIFY(cancelled.waitForSavedMaterial());
        QVERIFY(inRecordingCancelledError(cancelled.machine()));
        QCOMPARE(cancelled.stored().size(), std::size_t{1});
        QCOMPARE(cancelled.session().overlayPresenter().errorPopupAction(), ErrorPopupActionKind::retry);
    }

    // Escape during a streaming recording: the attempt winds down without a word above info, and nothing
    // more goes out on the socket it closed.
    void userCancelLogsNothingAboveInfo() {
        CancelledRecordingSession cancelled;
        const auto warnings = std::make_shared<WarningLog>();
        CommonKit::LogKit::shared().setUnifiedLog(warnings);
        const auto restore =
            qScopeGuard([&] { CommonKit::LogKit::shared().setUnifiedLog(cancelled.harness().log); });
        QVERIFY(cancelled.recordAndCancel(2 * 32000));
        const int connection = cancelled.harness().speech.connectionCount() - 1;
        QVERIFY(connection >= 0);
        const qsizetype framesAtCancel = cancelled.harness().speech.connection(connection).frames.size();
        cancelled.harness().advanceUntil([] { return false; }, std::chrono::seconds(3));
        QVERIFY2(warnings->lines.isEmpty(), qPrintable(warnings->lines.join(QLatin1Char('\n'))));
        QCOMPARE(cancelled.harness().speech.connection(connection).frames.size(), framesAtCancel);
    }

    // A voice edit, or a start whose capture was never confirmed, keeps no audio: no offer and no record,
    // and the analytics event has the session's own recording duration.
    void nothingKeptWithoutACapturedDictation_data() {
        QTest::addColumn<bool>("voiceEdit");
        QTest::newRow("voice edit") << true;
        QTest::newRow("capture never confirmed") << false;
    }
    void nothingKeptWithoutACapturedDictation() {
        QFETCH(bool, voiceEdit);
        CancelledRecordingSession cancelled;
        MenuBarAppState& session = cancelled.session();
        StopTesting::StopHarness& harness = cancelled.harness();
        const auto started = std::make_shared<CommonKit::Completion<bool>>();
        if (voiceEdit) {
            QVERIFY(cancelled.dictation->pressAndHold());
            session.dictation().editSelection.isEditing = true;
            harness.recorder->deliverChunks(30);
        } else {
            harness.recorder->startGate = started;
            cancelled.machine().send(AppEvent::PrimaryKeyDown{});
            QVERIFY(harness.advanceUntil([&] { return harness.recorder->startCount == 1; }));
        }
        const TessimarCore::RecordingAttemptID attempt =
            cancelled.machine().currentRecordingAttemptID().value();
        session.dictation().recording.duration = 6.25;
        cancelled.machine().send(AppEvent::EscapeKeyDown{});
        QVERIFY(harness.advanceUntil([&] { return cancelledDurationMS(*cancelled.analytics).has_value(); }));
        started->resolve(true);
        harness.advanceUntil([] { return false; }, std::chrono::seconds(2));

        QCOMPARE(cancelledDurationMS(*cancelled.analytics), std::optional{qint64{6250}});
        QCOMPARE(harness.log->count(QStringLiteral("Recording cancel requested: platform=linux attempt_id=") +
                                    attempt.description() +
                                    QStringLiteral(" source=state_machine local_capture_started=") +
                                    (voiceEdit ? QStringLiteral("true") : QStringLiteral("false"))),
                 1);
        QVERIFY(!session.cancellation().cancelledRecordingRetryID());
        QVERIFY(!session.dictation().stopAudioAttachment());
        QVERIFY(cancelled.stored().empty());
        QVERIFY(!inRecordingCancelledError(cancelled.machine()));
    }

    // The record of a saved cancelled recording, with its audio stored as Ogg, or as WAV when Ogg encoding
    // fails; the offer then holds the stored file as its retry material.
    void savedRecordKeepsTheRecording_data() {
        QTest::addColumn<bool>("oggFails");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("ogg") << false << "ogg" << QByteArray("OggS");
        QTest::newRow("ogg encoding fails") << true << "wav" << QByteArray("RIFF");
    }
    void savedRecordKeepsTheRecording() {
        QFETCH(bool, oggFails);
        QFETCH(QString, format);
        QFETCH(QByteArray, magic);
        CancelledRecordingSession cancelled;
        if (oggFails)
            cancelled.failOggEncoding();
        QVERIFY(cancelled.dictation->pressAndHold());
        cancelled.session().setCurrentMode(TessimarCore::OutputMode::chat);
        cancelled.session().contexts().setCurrentContext(editorContext());
        cancelled.harness().recorder->deliverChunks(26);
        cancelled.machine().send(AppEvent::EscapeKeyDown{});
        QVERIFY(cancelled.waitForSavedMaterial());

        const auto records = cancelled.stored();
        QCOMPARE(records.size(), std::size_t{1});
        const OrvoKeyboard::TranscriptionRecord& record = *records.front();
        const TessimarCore::TranscriptionAudioAttachment attachment =
            cancelled.session().dictation().stopAudioAttachment().value();
        QCOMPARE(attachment.fileType, QStringLiteral("audio/") + format);
        QCOMPARE(attachment.file.durationMS, qint64{5200});
        QCOMPARE(cancelled.session().dictation().retry.directRetryTargetRecordID, std::optional{record.id});
        QCOMPARE(record.status, std::optional(QStringLiteral("cancelled")));
        QCOMPARE(record.errorReason, std::optional(QStringLiteral("error.recordingCancelled")));
        QCOMPARE(record.mode, QStringLiteral("Chat"));
        QCOMPARE(record.recordingMode, std::optional(QStringLiteral("dictation")));
        QCOMPARE(record.duration, std::optional(5.2));
        QVERIFY(record.text.isEmpty());
        QVERIFY(!record.refinedText && !record.language && !record.targetTranslationLanguage);
        QCOMPARE(record.metaAppVersion, std::optional(QStringLiteral("2.4.0")));
        QCOMPARE(record.appName, std::optional(QStringLiteral("Editor")));
        QCOMPARE(record.appBundleId, std::optional(QStringLiteral("org.example.editor")));
        QCOMPARE(record.appType, std::optional(QStringLiteral("ide")));
        // The file's name and type are kept encrypted, never in the clear.
        QVERIFY(record.audioFilename && *record.audioFilename != attachment.file.filename);
        QCOMPARE(decrypt(record.audioFilename), std::optional(attachment.file.filename));
        QVERIFY(record.audioFileType && *record.audioFileType != format);
        QCOMPARE(decrypt(record.audioFileType), std::optional(format));
        const std::optional<QByteArray> stored =
            TessimarCore::RecordingHistoryManager::shared().getAudioData(attachment.file.filename);
        QVERIFY(stored && stored->startsWith(magic));
        QCOMPARE(record.audioFileSize, std::optional(qint64(stored->size())));
        QCOMPARE(cancelled.harness().log->count(
                     QStringLiteral("Saved cancelled-recording record (5200ms audio) for retry")),
                 1);
    }

    // A saved cancelled recording is announced to the main program with its record's identifier.
    void savedRecordIsAnnounced() {
        using OrvoKeyboard::InterProcessChannel;
        const std::shared_ptr<InterProcessChannel> helper = Testing::claimChannel(
            InterProcessChannel::Role::helperApplication, QStringLiteral("cancel-helper"));
        const std::unique_ptr<InterProcessChannel> mainProgram =
            Testing::claimChannel(InterProcessChannel::Role::mainApplication, QStringLiteral("cancel-main"));
        QVERIFY(helper && mainProgram);
        QList<QVariantMap> announced;
        connect(mainProgram.get(), &InterProcessChannel::received, this,
                [&](const QString& name, const std::optional<QString>&, const QVariantMap& userInfo) {
                    if (name == OrvoKeyboard::AppConfig::transcriptionCompleteNotification())
                        announced.append(userInfo);
                });
        CancelledRecordingSession cancelled(helper);
        QVERIFY(cancelled.recordAndCancel(6 * bytesPerSecond));
        QVERIFY(cancelled.waitForSavedMaterial());
        QTRY_COMPARE(announced.size(), 1);
        const auto records = cancelled.stored();
        QCOMPARE(records.size(), std::size_t{1});
        QCOMPARE(QUuid(announced.first().value(QStringLiteral("recordID")).toString()), records.front()->id);
    }

    // The store refuses the record of a cancelled recording whose audio was stored for it: the offer is
    // withdrawn, and the file, which no record names, goes with it.
    void aRefusedRecordTakesItsRecordingWithIt() {
        CancelledRecordingSession cancelled;
        const std::optional<QString> folder =
            TessimarCore::RecordingHistoryManager::shared().historyDirectory();
        QVERIFY(folder);
        const auto recordings = [&folder] { return QDir(*folder).entryList(QDir::Files, QDir::Name); };
        const QStringList before = recordings();
        // A pending row whose identifier another context saved makes the session's next commit fail.
        auto taken = std::make_shared<OrvoKeyboard::TranscriptionRecord>(
            QUuid::createUuid(), QString(), std::nullopt, QStringLiteral("Direct"), std::nullopt, 1.0,
            QStringLiteral("dictation"), std::nullopt);
        OrvoKeyboard::ModelContext other(cancelled.container);
        other.insert(taken);
        other.save();
        cancelled.context->insert(std::make_shared<OrvoKeyboard::TranscriptionRecord>(*taken));
        QVERIFY(cancelled.recordAndCancel(6 * bytesPerSecond));
        QVERIFY(cancelled.harness().advanceUntil([&] {
            return cancelled.harness().log->count(
                       QStringLiteral("Failed to save cancelled-recording record: ")) == 1;
        }));
        QVERIFY(!cancelled.session().cancellation().cancelledRecordingRetryID());
        QCOMPARE(cancelled.stored().size(), std::size_t{1});
        QCOMPARE(recordings(), before);
    }

    // A retry pressed while the audio is still being stored waits, and runs once the material is ready.
    void retryPressedDuringTheSaveRunsOnceAfterIt() {
        CancelledRecordingSession cancelled;
        cancelled.harness().llmProxy.setAnswerText(QStringLiteral("again"));
        const auto save = cancelled.holdNextFileSave();
        QVERIFY(cancelled.recordAndCancel(5 * bytesPerSecond));
        QVERIFY(cancelled.harness().advanceUntil([&] {
            return inRecordingCancelledError(cancelled.machine()) &&
                   cancelled.session().cancellation().cancelledRecordingRetryPending();
        }));
        cancelled.session().retry().handleRetryButtonPressed();
        cancelled.session().retry().handleRetryButtonPressed();
        QVERIFY(cancelled.session().cancellation().cancelledRecordingRetryRequested());
        QCOMPARE(cancelled.session().overlayPresenter().overlay().container, ContainerPhase::retrying);
        QVERIFY(!cancelled.session().overlayPresenter().overlay().popup);
        QVERIFY(inRecordingCancelledError(cancelled.machine()));

        save->resolve(true);
        QVERIFY(cancelled.harness().advanceUntil(
            [&] { return cancelled.refine.backEnd.requestCount(RefineService::refineRoute) == 1; }));
        cancelled.harness().advanceUntil([] { return false; }, std::chrono::seconds(2));
        QVERIFY(!cancelled.session().cancellation().cancelledRecordingRetryRequested());
        QCOMPARE(cancelled.harness().chats().size(), 1);
        QCOMPARE(cancelled.refine.backEnd.requestCount(RefineService::refineRoute), 1);
        QVERIFY(cancelled.refine.backEnd.requests(RefineService::refineRoute).first().body.contains("again"));
        QCOMPARE(cancelled.stored().size(), std::size_t{1});
    }

    // A second cancelled recording's offer replaces the first, whose save still ends with its record but
    // leaves the retry to the second.
    void secondOfferMakesTheFirstStale() {
        CancelledRecordingSession cancelled;
        const auto firstSave = cancelled.holdNextFileSave();
        const auto secondSave = cancelled.holdNextFileSave();
        QVERIFY(cancelled.recordAndCancel(5 * bytesPerSecond));
        QVERIFY(cancelled.harness().advanceUntil(
            [&] { return cancelled.session().cancellation().cancelledRecordingRetryPending(); }));
        const QUuid first = cancelled.session().cancellation().cancelledRecordingRetryID().value();

        QVERIFY(cancelled.recordAndCancel(6 * bytesPerSecond));
        QVERIFY(cancelled.harness().advanceUntil([&] {
            return cancelled.session().cancellation().cancelledRecordingRetryID() &&
                   cancelled.session().cancellation().cancelledRecordingRetryID() != first &&
                   cancelled.session().cancellation().cancelledRecordingRetryPending();
        }));
        const QUuid second = cancelled.session().cancellation().cancelledRecordingRetryID().value();

        firstSave->resolve(true);
        QVERIFY(cancelled.harness().advanceUntil([&] { return cancelled.stored().size() == 1; }));
        QVERIFY(cancelled.harness().advanceUntil([&] {
            return cancelled.harness().log->count(
                       QStringLiteral(
                           "Saved stale cancelled-recording history without updating retry audio (retryID=") +
                       first.toString(QUuid::WithoutBraces) + QStringLiteral(")")) == 1;
        }));
        QCOMPARE(cancelled.session().cancellation().cancelledRecordingRetryID(), std::optional{second});
        QVERIFY(cancelled.session().cancellation().cancelledRecordingRetryPending());
        QVERIFY(!cancelled.session().dictation().stopAudioAttachment());
        QVERIFY(!cancelled.session().dictation().retry.directRetryTargetRecordID);

        secondSave->resolve(true);
        QVERIFY(cancelled.waitForSavedMaterial());
        QCOMPARE(cancelled.session().cancellation().cancelledRecordingRetryID(), std::optional{second});
        const auto records = cancelled.stored();
        QCOMPARE(records.size(), std::size_t{2});
        const auto target = std::find_if(records.begin(), records.end(), [&](const auto& record) {
            return record->id == cancelled.session().dictation().retry.directRetryTargetRecordID;
        });
        QVERIFY(target != records.end());
        QCOMPARE((*target)->duration, std::optional(6.0));
    }

    // When the audio cannot be kept, the offer is withdrawn behind a popup that only dismisses.
    void offerWithdrawnWhenTheAudioIsNotKept_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no store") << "store"
                                  << "ModelContext not available, skipping cancelled-recording record save";
        QTest::newRow("file not stored") << "file"
                                         << "Failed to persist cancelled-recording audio file; skipping save";
    }
    void offerWithdrawnWhenTheAudioIsNotKept() {
        QFETCH(QString, failure);
        QFETCH(QString, logged);
        CancelledRecordingSession cancelled;
        if (failure == "store")
            cancelled.session().setModelContext(nullptr);
        if (failure == "file")
            cancelled.session().cancellation().setCancelledRecordingAudioStorage(
                {},
                [](QByteArray, qint64, QString) -> QCoro::Task<std::optional<TessimarCore::AudioFileInfo>> {
                    co_return std::nullopt;
                });
        QVERIFY(cancelled.recordAndCancel(5 * bytesPerSecond));
        QVERIFY(
            cancelled.harness().advanceUntil([&] { return cancelled.harness().log->count(logged) == 1; }));
        QVERIFY(!cancelled.session().cancellation().cancelledRecordingRetryID());
        QVERIFY(!cancelled.session().cancellation().cancelledRecordingRetryPending());
        QVERIFY(!cancelled.session().cancellation().preserveCancelledRecordingRetryAcrossNextReset());
        QCOMPARE(cancelled.session().overlayPresenter().errorPopupAction(), ErrorPopupActionKind::dismiss);
        QVERIFY(cancelled.session().overlayPresenter().isNonRetryableError());
        QCOMPARE(cancelled.session().errorMessage(), std::optional(QStringLiteral("Recording cancelled.")));
        QVERIFY(cancelled.session().overlayPresenter().overlay().popup ==
                std::optional(PopupContent::error(QStringLiteral("Recording cancelled."))));
        QCOMPARE(cancelled.session().overlayPresenter().overlay().container, ContainerPhase::hidden);
        QVERIFY(cancelled.session().overlayPresenter().dismissTask());
        QVERIFY(cancelled.stored().empty());
    }

    // The overlay's cancel button over a cancelled recording's retry popup hides the overlay and sends
    // nothing while the audio is being kept; once it is kept, the button goes to the state machine.
    void cancelButtonOverTheRetryPopup_data() {
        QTest::addColumn<bool>("materialPending");
        QTest::newRow("material pending") << true;
        QTest::newRow("material ready") << false;
    }
    void cancelButtonOverTheRetryPopup() {
        QFETCH(bool, materialPending);
        CancelledRecordingSession cancelled;
        const auto save = cancelled.holdNextFileSave();
        if (!materialPending)
            save->resolve(true);
        MenuBarOverlaySession overlay(cancelled.session());
        QVERIFY(cancelled.recordAndCancel(5 * bytesPerSecond));
        if (materialPending) {
            QVERIFY(cancelled.harness().advanceUntil([&] {
                return inRecordingCancelledError(cancelled.machine()) &&
                       cancelled.session().cancellation().cancelledRecordingRetryPending();
            }));
        } else {
            QVERIFY(cancelled.waitForSavedMaterial());
        }
        QVERIFY(cancelled.session().overlayPresenter().overlay().popup);

        const int hiddenBefore =
            cancelled.harness().log->count(QStringLiteral("Overlay hidden (no speech detected)"));
        overlay.onCancelButtonClicked();
        QVERIFY(inRecordingCancelledError(cancelled.machine()));
        QCOMPARE(cancelled.session().overlayPresenter().overlay().popup.has_value(), !materialPending);
        QCOMPARE(cancelled.session().cancellation().cancelledRecordingRetryID().has_value(),
                 !materialPending);
        QCOMPARE(cancelled.harness().log->count(QStringLiteral("Overlay hidden (no speech detected)")),
                 hiddenBefore + (materialPending ? 1 : 0));
    }

    // A second cancel of the same attempt is late: nothing is torn down twice.
    void secondCancelOfTheSameAttemptIsLate() {
        CancelledRecordingSession cancelled;
        QVERIFY(cancelled.recordAndCancel(bytesPerSecond));
        const TessimarCore::RecordingAttemptID attempt =
            cancelled.session().starting().attemptController().recordedAttemptID().value();
        cancelled.session().cancelRecording(attempt);
        cancelled.session().cancelRecording();
        QCOMPARE(cancelled.harness().log->count(QStringLiteral("Recording cancel requested:")), 1);
        QCOMPARE(cancelled.harness().log->count(
                     QStringLiteral("Recording late callback ignored: platform=linux attempt_id=") +
                     attempt.description() + QStringLiteral(" stage=cancel_recording")),
                 2);
    }

    // The teardown hides the overlay only for the attempt the machine runs, and never over a failure.
    void teardownLeavesAnOverlayItDoesNotOwn_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("the running attempt") << "current" << true;
        QTest::newRow("an older attempt") << "superseded" << false;
        QTest::newRow("a failure is shown") << "failure" << false;
    }
    void teardownLeavesAnOverlayItDoesNotOwn() {
        QFETCH(QString, situation);
        QFETCH(bool, hidden);
        CancelledRecordingSession cancelled;
        MenuBarAppState& session = cancelled.session();
        if (situation == "failure") {
            {
                Testing::MachineDriver driver(cancelled.machine());
                driver.driveTo(Testing::DrivenState::failure);
            }
            cancelled.machine().setSideEffects(&session);
        } else {
            QVERIFY(cancelled.dictation->pressAndHold());
            cancelled.harness().recorder->deliverChunks(5);
        }
        const std::optional<TessimarCore::RecordingAttemptID> running =
            cancelled.machine().currentRecordingAttemptID();
        session.overlayPresenter().setContainer(ContainerPhase::recording);
        const int stopsBefore = cancelled.harness().recorder->stopCount;
        const std::optional<RecordingAudio::Operation> operation = session.recordingAudio().operation();
        QCOMPARE(operation.has_value(), situation != "failure");
        // The running attempt (none for the driven failure), or one the machine no longer runs.
        const std::optional<TessimarCore::RecordingAttemptID> cancelledAttempt =
            situation == "superseded" ? std::optional(TessimarCore::RecordingAttemptID()) : running;
        session.cancellation().performCancelledRecordingTeardown(cancelledAttempt, true,
                                                                 QStringLiteral("superseded"));
        QCOMPARE(session.overlayPresenter().overlay().container == ContainerPhase::hidden, hidden);
        const QString outputFinished =
            QStringLiteral("captureDidStop ") +
            (operation ? ScriptedRecordingOutputMuteWorker::idText(operation->id) : QString());
        if (situation == "superseded") {
            // The running capture is not the cancelled attempt's: it goes on, and so does its muted output.
            QCOMPARE(cancelled.harness().recorder->stopCount, stopsBefore);
            QVERIFY(cancelled.harness().recorder->isStreaming());
            QVERIFY(!session.recordingAudio().finishHandles().contains(operation->id));
            QCOMPARE(session.recordingAudio().operation()->id, operation->id);
            cancelled.harness().advanceUntil([] { return false; }, std::chrono::seconds(1));
            QVERIFY(!cancelled.dictation->worker->calls.contains(outputFinished));
        }
        if (situation == "current") {
            QVERIFY(!cancelled.harness().recorder->isStreaming());
            // The cancelled attempt's own output is handed back once its capture stopped.
            QVERIFY(session.recordingAudio().finishHandles().contains(operation->id));
            QVERIFY(cancelled.harness().advanceUntil(
                [&] { return cancelled.dictation->worker->calls.contains(outputFinished); }));
        }
    }

    // Callbacks of an offer that a newer one replaced change nothing.
    void staleOfferCallbacksChangeNothing() {
        CancelledRecordingSession cancelled;
        MenuBarAppState& session = cancelled.session();
        const QUuid older = session.cancellation().beginCancelledRecordingRetry();
        const QUuid current = session.cancellation().beginCancelledRecordingRetry();
        QVERIFY(session.cancellation().preserveCancelledRecordingRetryAcrossNextReset());
        QVERIFY(!session.cancellation().prepareCancelledRecordingRetryPopup(older));
        QCOMPARE(cancelled.harness().log->count(
                     QStringLiteral("Ignoring stale cancelled-recording retry popup (retryID=") +
                     older.toString(QUuid::WithoutBraces) + QStringLiteral(")")),
                 1);
        QVERIFY(!session.cancellation().cancelledRecordingRetryPending());
        QVERIFY(cancelled.machine().state().is<AppState::Idle>());
        session.cancellation().clearCancelledRecordingRetryAfterMaterialFailure(older);
        QCOMPARE(session.cancellation().cancelledRecordingRetryID(), std::optional{current});
        QVERIFY(!session.errorMessage());

        QVERIFY(session.cancellation().prepareCancelledRecordingRetryPopup(current));
        QVERIFY(session.cancellation().cancelledRecordingRetryPending());
        QVERIFY(!session.cancellation().cancelledRecordingRetryRequested());
        QVERIFY(inRecordingCancelledError(cancelled.machine()));
        QVERIFY(!session.overlayPresenter().dismissTask());
    }

    // A cancel with no attempt ever recorded tears down whatever runs.
    void cancelWithoutAnAttemptIsLegacy() {
        CancelledRecordingSession cancelled;
        cancelled.session().setTranscribedText(QStringLiteral("partial"));
        cancelled.session().overlayPresenter().setContainer(ContainerPhase::recording);
        cancelled.session().cancelRecording();
        QCOMPARE(cancelled.harness().log->count(
                     QStringLiteral("Recording cancel requested: platform=linux attempt_id=legacy "
                                    "source=legacy local_capture_started=true")),
                 1);
        QVERIFY(cancelled.session().transcribedText().isEmpty());
        QCOMPARE(cancelled.session().overlayPresenter().overlay().container, ContainerPhase::hidden);
        QTRY_COMPARE(cancelledDurationMS(*cancelled.analytics), std::optional<qint64>(0));
    }
};

ORVO_TEST_MAIN(tst_RecordingCancellation)
#include "tst_RecordingCancellation.moc"
