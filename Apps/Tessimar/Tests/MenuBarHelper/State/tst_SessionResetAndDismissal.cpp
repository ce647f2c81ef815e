#include "SessionFixture.h"

#include <CommonKit/Completion.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <App/MenuBarOverlaySession.h>
#include <Dictation/DictationCancellation.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationInsertion.h>
#include <Dictation/DictationRefinement.h>
#include <Dictation/DictationRetry.h>
#include <Dictation/DictationStart.h>
#include <Dictation/ProcessingAttempts.h>
#include <Platform/X11/PasteboardSnapshotReader.h>
#include <Platform/X11/X11Pasteboard.h>
#include <Services/Pasteboard.h>
#include <Views/ClipboardCopyButton.h>
#include <Views/RecordingOverlayViewModel.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::DictationContext;
using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TessimarCore::RecordingAttemptID;
using TessimarCore::TranslationLanguage;
using Level = OrvoKeyboard::AppConfig::ContextLevel;

namespace {

DictationContext editorContext() {
    DictationContext context;
    context.bundleId = QStringLiteral("org.example.editor");
    context.appName = QStringLiteral("Editor");
    return context;
}

// An external microphone chosen by the user: its first recording gets a notice.
AcceptedRecordingInput noticedInput() {
    AcceptedRecordingInput accepted;
    accepted.operationID = QUuid::createUuid();
    accepted.displayName = QStringLiteral("USB Mic");
    accepted.kind = RecordingContextNoticeDeviceKind::usbOrExternal;
    accepted.selection = TessimarCore::AudioInputSelectionPreferenceKind::explicitDevice;
    accepted.reason = TessimarCore::AudioInputResolutionReason::explicitDevice;
    accepted.selectedDeviceFingerprint = RecordingContextFingerprint::make(QStringLiteral("usb-1"));
    accepted.effectiveDeviceFingerprint = *RecordingContextFingerprint::make(QStringLiteral("usb-1"));
    accepted.bluetoothOutput = RecordingBluetoothOutputContext::absent();
    return accepted;
}

// Waits until the reader holds a snapshot read by the in-memory stand-in of the child process.
void prepareSnapshot(PasteboardSnapshotReader& reader) {
    reader.prepare(QStringLiteral("CLIPBOARD"), 5.0, [](const QString&, double) {
        PasteboardSnapshot snapshot;
        snapshot.items = {{{QStringLiteral("text/plain"), QByteArrayLiteral("kept"), QString()}}};
        return std::optional(snapshot);
    });
    QTRY_VERIFY(reader.hasReadySnapshot());
}

// A clipboard that refuses every write, which the desktop's cannot be made to do on demand.
class RefusingPasteboard final : public Pasteboard {
public:
    qint64 changeCount() override { return 1; }
    void clear() override {}
    bool setString(const QString&) override { return false; }
    std::optional<QString> string() override { return std::nullopt; }
    bool writeItems(const PasteboardSnapshot&) override { return false; }
    std::optional<PasteboardSnapshot> snapshotWithoutReading() override { return std::nullopt; }
    bool ownsContents() override { return false; }
    bool setPrimarySelectionString(const QString&, const std::optional<PasteboardSnapshot>&) override {
        return false;
    }
    std::shared_ptr<CommonKit::Completion<bool>> primarySelectionLoan() override { return nullptr; }
    void returnPrimarySelectionOnceRead(std::chrono::milliseconds) override {}
    void restorePrimarySelection() override {}
    std::optional<PasteboardSnapshot> readSnapshot(std::chrono::steady_clock::time_point) override {
        return std::nullopt;
    }
    std::optional<PasteboardSnapshot>
    readPrimarySelectionSnapshot(std::chrono::steady_clock::time_point) override {
        return std::nullopt;
    }
    std::optional<qint64> primarySelectionOwnerProcess() override { return std::nullopt; }
    std::optional<unsigned long> primarySelectionTakenAt(qint64) override { return std::nullopt; }
    bool handOverToClipboardManager(std::chrono::milliseconds) override { return false; }
};

} // namespace

// The session's reset between two attempts and the overlay's dismissal and clipboard copy.
class tst_SessionResetAndDismissal : public QObject {
    Q_OBJECT

    std::unique_ptr<MenuBarAppState> session;
    std::unique_ptr<PasteboardSnapshotReader> reader;
    std::shared_ptr<TestSupport::CapturingLog> log;
    std::unique_ptr<Testing::ScriptedSleeps> sleeps;

    // Lets the dismissal timer that is asking for `duration` fire.
    void fireDismissal(std::chrono::milliseconds duration) {
        QTRY_COMPARE(sleeps->requests().size(), std::size_t(1));
        QCOMPARE(sleeps->requests().front().duration, duration);
        sleeps->wake(0);
        QTRY_VERIFY(session->overlayPresenter().dismissTask()->isFinished());
    }

    // Every field a reset touches, set away from its reset value.
    void dirty() {
        session->dictation().historyPendingInsertion = Dictation::HistoryPendingInsertion{{}, {}};
        session->starting().setCaptureUsageContext(DictationStart::CaptureUsageAttempt{
            RecordingAttemptID(), TessimarCore::CaptureUsageContext::normal});
        session->processingAttempts().setShouldShowCancelButton(true);
        session->dictation().start.context = editorContext();
        session->contexts().setCurrentContext(editorContext());
        session->contexts().setPrefetchedContext(editorContext());
        session->contexts().setPrefetchedContextLevel(Level::cursor);
        session->contexts().setAcceptsPrefetchedContext(true);
        session->dictation().start.alphaPromptDebugSnapshot = OrvoKeyboard::AlphaPromptDebugSnapshot{};
        session->dictation().start.liveASRPromptLevel = Level::fullWindow;
        session->dictation().start.liveASRPromptSnapshot = QStringLiteral("prompt");
        session->dictation().editSelection.isEditing = true;
        session->stateMachine().setEditingSelection(true);
        session->dictation().editSelection.selectedText = QStringLiteral("sel");
        session->dictation().editSelection.earlySelectedText = QStringLiteral("early");
        session->dictation().editSelection.didAttemptEarlyCapture = true;
        session->dictation().editSelection.activatedLate = true;
        session->dictation().start.refineConfigBoundEditMode = false;
        session->dictation().transcript.raw = QStringLiteral("raw");
        session->setTranscribedText(QStringLiteral("final"));
        session->dictation().setHasSuccessfulTranscription(true);
        session->overlayPresenter().setErrorPopupAction(ErrorPopupActionKind::retry);
        session->overlayPresenter().setIsNonRetryableError(true);
        session->setTranslationLanguage(TranslationLanguage::german());
        session->dictation().setPendingRefineResult(QStringLiteral("x"));
        session->dictation().refine.errorType = OrvoKeyboard::AnalyticsErrorType{};
        session->dictation().refine.errorDetail = QStringLiteral("detail");
        session->dictation().refine.promptVersion = QStringLiteral("p");
        session->dictation().refine.requestId = QStringLiteral("r");
        session->dictation().refine.kind = QStringLiteral("edit");
        session->dictation().refine.mode = QStringLiteral("Direct");
        session->dictation().refine.translationLanguage = QStringLiteral("de");
        session->refinement().setLastRefineModel(QStringLiteral("m"));
        session->refinement().setLastRefineDuration(1.5);
        session->refinement().setLastRefineErrorReasonKey(QStringLiteral("error.rateLimited"));
        session->dictation().retry.savedProcessingCancellationRecord = true;
        session->dictation().setProcessingCancelRetryPending(true);
        session->dictation().retry.processingCancelRetryRequested = true;
        session->dictation().retry.processingCancelRetryAbandoned = true;
        session->cancellation().setCancelledRecordingRetryPending(true);
        session->cancellation().setCancelledRecordingRetryRequested(true);
        session->cancellation().setCancelledRecordingRetryID(QUuid::createUuid());
        session->dictation().retry.directRetryTargetRecordID = QUuid::createUuid();
        session->dictation().transcript.detectedLanguage = QStringLiteral("de");
        session->dictation().transcript.detectedEmotion = QStringLiteral("calm");
        // A hint displaced by a microphone notice waits to come back; another shows meanwhile.
        session->overlayPresenter().handsFreeHint().setShown(true);
        session->overlayPresenter().recordingContextNotices().publishAcceptedRecordingInput(noticedInput());
        QVERIFY(session->overlayPresenter().handsFreeHint().pendingBehindNotice() &&
                session->overlayPresenter().handsFreeHint().queuedWasAlreadyCounted());
        session->overlayPresenter().handsFreeHint().setShown(true);
        session->dictation().setStopAudioAttachment(TessimarCore::TranscriptionAudioAttachment{});
        session->setErrorMessage(QStringLiteral("kept"));
        session->setLastSuccessfulTranscription(MenuBarAppState::LastSuccessfulTranscription{
            QUuid::createUuid(), QStringLiteral("last"), QDateTime::currentDateTimeUtc()});
        TessimarCore::StreamingRefineResult streamed;
        streamed.refinedText = QStringLiteral("s");
        session->transcriptionService().setLastStreamingRefineResult(streamed);
    }

private Q_SLOTS:
    void initTestCase() { log = TestSupport::CapturingLog::install(); }
    void cleanupTestCase() { TestSupport::CapturingLog::uninstall(); }

    void init() {
        sleeps = std::make_unique<Testing::ScriptedSleeps>();
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.sleep = sleeps->sleep();
        session = Testing::makeSession(std::move(collaborators));
        reader = std::make_unique<PasteboardSnapshotReader>();
        DictationInsertion::InsertionParts parts;
        parts.snapshotReader = reader.get();
        session->insertion().setInsertionParts(parts);
    }

    void cleanup() {
        session.reset();
        Testing::drainEvents();
        reader.reset();
        sleeps.reset();
    }

    void aResetClearsTheAttemptsStateInOneStep() {
        dirty();
        prepareSnapshot(*reader);
        const auto lastSuccessful = session->lastSuccessfulTranscription();
        session->resetSessionState(std::nullopt);

        QVERIFY(!session->dictation().historyPendingInsertion);
        QVERIFY(!session->starting().captureUsageContext());
        QVERIFY(!reader->hasReadySnapshot());
        QVERIFY(log->contains(QStringLiteral("Keyboard input processor state reset")));
        QVERIFY(!session->processingAttempts().shouldShowCancelButton());
        QVERIFY(!session->dictation().start.context);
        QVERIFY(!session->contexts().prefetchedContext() && !session->contexts().prefetchedContextLevel() &&
                !session->contexts().prefetchedContextAttemptID() &&
                !session->contexts().acceptsPrefetchedContext());
        QVERIFY(!session->dictation().start.alphaPromptDebugSnapshot &&
                !session->dictation().start.liveASRPromptLevel &&
                !session->dictation().start.liveASRPromptSnapshot);
        QVERIFY(!session->dictation().contextEnrichmentTask);
        QVERIFY(!session->dictation().editSelection.isEditing &&
                !session->stateMachine().isEditingSelection());
        QVERIFY(!session->dictation().editSelection.selectedText &&
                !session->dictation().editSelection.earlySelectedText);
        QVERIFY(!session->dictation().editSelection.didAttemptEarlyCapture &&
                !session->dictation().editSelection.activatedLate);
        QVERIFY(!session->dictation().start.refineConfigBoundEditMode);
        QCOMPARE(session->dictation().transcript.raw, QString());
        QVERIFY(!session->dictation().hasSuccessfulTranscription());
        QCOMPARE(session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::dismiss);
        QVERIFY(!session->overlayPresenter().isNonRetryableError());
        QCOMPARE(session->translationLanguage(), TranslationLanguage::automatic());
        QVERIFY(!session->dictation().pendingRefineResult());
        QVERIFY(!session->dictation().refine.errorType && !session->dictation().refine.errorDetail &&
                !session->dictation().refine.promptVersion && !session->dictation().refine.requestId &&
                !session->dictation().refine.kind && !session->dictation().refine.mode &&
                !session->dictation().refine.translationLanguage);
        QVERIFY(!session->dictation().retry.savedProcessingCancellationRecord);
        QVERIFY(!session->dictation().processingCancelRetryPending() &&
                !session->dictation().retry.processingCancelRetryRequested &&
                !session->dictation().retry.processingCancelRetryAbandoned);
        QVERIFY(!session->cancellation().cancelledRecordingRetryPending() &&
                !session->cancellation().cancelledRecordingRetryRequested() &&
                !session->cancellation().cancelledRecordingRetryID() &&
                !session->dictation().retry.directRetryTargetRecordID);
        QVERIFY(!session->dictation().transcript.detectedLanguage &&
                !session->dictation().transcript.detectedEmotion);
        QVERIFY(!session->transcriptionService().lastAudioFileType());
        QVERIFY(!session->transcriptionService().preparedInput());
        QVERIFY(!session->overlayPresenter().handsFreeHint().pendingBehindNotice() &&
                !session->overlayPresenter().handsFreeHint().queuedWasAlreadyCounted() &&
                !session->overlayPresenter().handsFreeHint().isShown());
        QVERIFY(!session->dictation().stopAudioAttachment() &&
                !session->dictation().recording.stopAudioAttachmentTask);
        QVERIFY(!session->transcriptionService().lastStreamingRefineResult());
        QVERIFY(log->contains(QStringLiteral("Session state reset")));

        // What other steps own stays.
        QCOMPARE(session->contexts().currentContext(), std::optional(editorContext()));
        QCOMPARE(session->transcribedText(), QStringLiteral("final"));
        QCOMPARE(session->lastSuccessfulTranscription(), lastSuccessful);
        QCOMPARE(session->errorMessage(), std::optional<QString>(QStringLiteral("kept")));
        QCOMPARE(session->refinement().lastRefineModel(), std::optional<QString>(QStringLiteral("m")));
        QCOMPARE(session->refinement().lastRefineDuration(), 1.5);
        QCOMPARE(session->refinement().lastRefineErrorReasonKey(),
                 std::optional<QString>(QStringLiteral("error.rateLimited")));
    }

    void aResetOfAnOlderAttemptSparesTheNewerOne() {
        TessimarCore::AppStateMachine& machine = session->stateMachine();
        machine.send(AppEvent::HandsFreeKeyDown{});
        const std::optional<RecordingAttemptID> newer = machine.currentRecordingAttemptID();
        QVERIFY(newer);
        dirty();
        session->contexts().setPrefetchedContextAttemptID(newer);
        prepareSnapshot(*reader);
        const qsizetype processorResets = log->count(QStringLiteral("Keyboard input processor state reset"));

        session->resetSessionState(RecordingAttemptID());

        QCOMPARE(session->contexts().prefetchedContextAttemptID(), newer);
        QCOMPARE(session->contexts().prefetchedContext(), std::optional(editorContext()));
        QVERIFY(session->contexts().acceptsPrefetchedContext());
        QVERIFY(session->starting().captureUsageContext());
        QVERIFY(reader->hasReadySnapshot());
        QCOMPARE(log->count(QStringLiteral("Keyboard input processor state reset")), processorResets);
        // The shared per-dictation state goes all the same.
        QVERIFY(!session->dictation().editSelection.selectedText);
        QVERIFY(!session->dictation().refine.kind);
        QVERIFY(!session->dictation().start.liveASRPromptSnapshot);
        machine.reset();
    }

    void theErrorPopupActionStaysInFailure() {
        TessimarCore::AppStateMachine& machine = session->stateMachine();
        machine.setSideEffects(nullptr);
        machine.send(AppEvent::HandsFreeKeyDown{});
        QVERIFY(machine.sendRecordingFailed(TessimarCore::AppFatalError::NoAudioInput{},
                                            *machine.activeRecordingPreparationGeneration()));
        QVERIFY(std::holds_alternative<AppState::Failure>(machine.state().value()));
        session->overlayPresenter().setErrorPopupAction(ErrorPopupActionKind::retry);
        session->overlayPresenter().setIsNonRetryableError(true);
        session->resetSessionState(std::nullopt);
        QCOMPARE(session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::retry);
        QVERIFY(session->overlayPresenter().isNonRetryableError());
    }

    void aRetryMarkSurvivesExactlyOneReset_data() {
        QTest::addColumn<bool>("withIdentifier");
        QTest::newRow("marked retry") << true;
        QTest::newRow("mark without a retry") << false;
    }

    void aRetryMarkSurvivesExactlyOneReset() {
        QFETCH(bool, withIdentifier);
        const QUuid retryID = QUuid::createUuid();
        session->cancellation().setCancelledRecordingRetryPending(true);
        session->cancellation().setCancelledRecordingRetryID(withIdentifier ? std::optional(retryID)
                                                                            : std::nullopt);
        session->cancellation().setPreserveCancelledRecordingRetryAcrossNextReset(true);
        session->resetSessionState(std::nullopt);
        QVERIFY(!session->cancellation().preserveCancelledRecordingRetryAcrossNextReset());
        QCOMPARE(session->cancellation().cancelledRecordingRetryPending(), withIdentifier);
        QCOMPARE(session->cancellation().cancelledRecordingRetryID(),
                 withIdentifier ? std::optional(retryID) : std::nullopt);
        session->resetSessionState(std::nullopt);
        QVERIFY(!session->cancellation().cancelledRecordingRetryPending());
        QVERIFY(!session->cancellation().cancelledRecordingRetryID());
    }

    void ofTwoSchedulesOnlyTheSecondFires() {
        session->overlayPresenter().setContainer(ContainerPhase::refining);
        session->overlayPresenter().setPopup(PopupContent{PopupContent::Error{QStringLiteral("first")}});
        session->overlayPresenter().scheduleDismiss(60.0);
        const CommonKit::TaskHandle first = *session->overlayPresenter().dismissTask();
        session->overlayPresenter().scheduleDismiss(2.5);
        QVERIFY(first.isCancelled());
        QCOMPARE(session->overlayPresenter().overlay().popup,
                 std::optional(PopupContent{PopupContent::Error{QStringLiteral("first")}}));
        fireDismissal(std::chrono::milliseconds(2500));
        QVERIFY(!first.hasStarted());
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
    }

    void aTimerFiringWhileRecordingKeepsTheContainer() {
        TessimarCore::AppStateMachine& machine = session->stateMachine();
        machine.setSideEffects(nullptr);
        machine.setTimerStarter([](QTimer&) {});
        machine.send(AppEvent::HandsFreeKeyDown{});
        QVERIFY(machine.sendRecordingStarted(*machine.activeRecordingPreparationGeneration()));
        session->overlayPresenter().setContainer(ContainerPhase::recordingHandsFree);
        session->overlayPresenter().setToast(ToastContent{ToastContent::Warning{QStringLiteral("t")}});
        session->overlayPresenter().setPopup(PopupContent{PopupContent::Error{QStringLiteral("e")}});
        session->overlayPresenter().scheduleDismiss(0.01);
        fireDismissal(std::chrono::milliseconds(10));
        QVERIFY(!session->overlayPresenter().overlay().popup && !session->overlayPresenter().overlay().toast);
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::recordingHandsFree);
    }

    void aTimerWithOnlyAToastLeavesTheContainer() {
        session->overlayPresenter().setContainer(ContainerPhase::idle);
        session->overlayPresenter().setToast(ToastContent{ToastContent::Success{false}});
        session->overlayPresenter().scheduleDismiss(1.5);
        fireDismissal(std::chrono::milliseconds(1500));
        QVERIFY(!session->overlayPresenter().overlay().toast);
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::idle);
    }

    void dismissalWithdrawsOnlyACancelledRecordingRetry_data() {
        QTest::addColumn<bool>("recordingCancelled");
        QTest::newRow("recording cancelled") << true;
        QTest::newRow("no error") << false;
    }

    void dismissalWithdrawsOnlyACancelledRecordingRetry() {
        QFETCH(bool, recordingCancelled);
        TessimarCore::AppStateMachine& machine = session->stateMachine();
        machine.setSideEffects(nullptr);
        machine.setTimerStarter([](QTimer&) {});
        if (recordingCancelled)
            machine.send(AppEvent::RecordingCancelledRetryReady{});
        const QUuid retryID = QUuid::createUuid();
        session->cancellation().setCancelledRecordingRetryPending(true);
        session->cancellation().setCancelledRecordingRetryID(retryID);
        session->overlayPresenter().setErrorPopupAction(ErrorPopupActionKind::dismiss);
        session->overlayPresenter().setIsNonRetryableError(true);
        session->overlayPresenter().setPopup(PopupContent{PopupContent::Error{QStringLiteral("e")}});
        session->dismissOverlay();
        QCOMPARE(machine.currentRecoverableError() == TessimarCore::RecoverableError::recordingCancelled,
                 recordingCancelled);
        QCOMPARE(session->cancellation().cancelledRecordingRetryPending(), !recordingCancelled);
        QCOMPARE(session->cancellation().cancelledRecordingRetryID().has_value(), !recordingCancelled);
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QCOMPARE(session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::retry);
        QVERIFY(!session->overlayPresenter().isNonRetryableError());
    }

    void copyingAnEmptyTextLeavesTheClipboard() {
        X11Pasteboard& pasteboard = X11Pasteboard::shared();
        QVERIFY(pasteboard.setString(QStringLiteral("the user's text")));
        const qint64 changeCount = pasteboard.changeCount();
        session->setTranscribedText(QString());
        QVERIFY(!session->insertion().copyToClipboard());
        QCOMPARE(pasteboard.changeCount(), changeCount);
        QCOMPARE(pasteboard.string(), std::optional<QString>(QStringLiteral("the user's text")));
        QVERIFY(log->contains(QStringLiteral("copyToClipboard: transcribedText is empty, skipping")));
    }

    void theOverlayCopyPutsTheTextOnTheClipboard() {
        session->setTranscribedText(QStringLiteral("dictated words"));
        session->overlayPresenter().setPopup(
            PopupContent{PopupContent::ClipboardPrompt{ClipboardRecoveryState::needsCopy}});
        session->insertion().copyToClipboardFromOverlay();
        QCOMPARE(X11Pasteboard::shared().string(), std::optional<QString>(QStringLiteral("dictated words")));
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QCOMPARE(session->overlayPresenter().overlay().toast,
                 std::optional(ToastContent{ToastContent::Success{false}}));
        QVERIFY(session->overlayPresenter().dismissTask());
    }

    // A failure shown within the 0.4 s between a press of the clipboard card's copy button and the
    // button's dismissal keeps its card and its Retry: the dismissal was the copied card's.
    void aNewErrorAfterACopyStays() {
        MenuBarOverlaySession overlaySession(*session);
        RecordingOverlayViewModel view(&overlaySession);
        session->setTranscribedText(QStringLiteral("dictated words"));
        session->overlayPresenter().setPopup(
            PopupContent::clipboardPrompt(ClipboardRecoveryState::needsCopy));
        std::unique_ptr<QObject> button(view.newCopyButton());
        qobject_cast<ClipboardCopyButton*>(button.get())->press();
        // Started after the button's, a timer of the same delay fires after it.
        bool dismissalDue = false;
        QTimer::singleShot(ClipboardCopyButton::dismissDelay, QCoreApplication::instance(),
                           [&dismissalDue] { dismissalDue = true; });
        QCOMPARE(X11Pasteboard::shared().string(), std::optional<QString>(QStringLiteral("dictated words")));
        QCOMPARE(session->overlayPresenter().overlay().toast, std::optional(ToastContent::success(false)));

        session->retry().handleRecoverableError(TessimarCore::RecoverableError::networkTimeout,
                                                session->stateMachine().state());
        const OverlayPresentation failure = session->overlayPresenter().overlay();
        QCOMPARE(failure.popup, std::optional(PopupContent::error(TessimarCore::LocalizedStrings::localized(
                                    QStringLiteral("error.networkTimeout")))));
        QCOMPARE(view.popupKind(), QStringLiteral("error"));

        QTRY_VERIFY_WITH_TIMEOUT(dismissalDue, 10'000);
        QCOMPARE(session->overlayPresenter().overlay(), failure);
        QCOMPARE(session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::retry);
        QCOMPARE(view.popupKind(), QStringLiteral("error"));
    }

    void thePromptAsksForACopyWhenTheClipboardRefusesTheText_data() {
        QTest::addColumn<bool>("refuses");
        QTest::addColumn<bool>("selectionEdit");
        QTest::newRow("copied") << false << false;
        QTest::newRow("needs a copy") << true << false;
        QTest::newRow("selection edit, needs a copy") << true << true;
    }

    void thePromptAsksForACopyWhenTheClipboardRefusesTheText() {
        QFETCH(bool, refuses);
        QFETCH(bool, selectionEdit);
        RefusingPasteboard refusing;
        DictationInsertion::InsertionParts parts;
        parts.snapshotReader = reader.get();
        if (refuses)
            parts.pasteboard = &refusing;
        session->insertion().setInsertionParts(parts);
        session->setTranscribedText(QStringLiteral("dictated words"));
        session->overlayPresenter().setContainer(ContainerPhase::refining);
        session->insertion().presentInsertionFallback(
            DictationInsertion::InsertFallbackPresentation{selectionEdit});
        const ClipboardRecoveryState state =
            refuses ? ClipboardRecoveryState::needsCopy : ClipboardRecoveryState::copied;
        const PopupContent expected = selectionEdit ? PopupContent{PopupContent::VoiceCommandResult{state}}
                                                    : PopupContent{PopupContent::ClipboardPrompt{state}};
        QCOMPARE(session->overlayPresenter().overlay().popup, std::optional(expected));
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QVERIFY(session->overlayPresenter().dismissTask() &&
                !session->overlayPresenter().dismissTask()->isFinished());
        if (!refuses)
            QCOMPARE(X11Pasteboard::shared().string(),
                     std::optional<QString>(QStringLiteral("dictated words")));
        else
            QVERIFY(log->contains(QStringLiteral("copyToClipboard failed")));
    }

    void theLastResultCopiesOnlyWhenThereIsOne() {
        X11Pasteboard& pasteboard = X11Pasteboard::shared();
        QVERIFY(pasteboard.setString(QStringLiteral("before")));
        QVERIFY(!session->insertion().copyLastSuccessfulTranscription(pasteboard));
        QCOMPARE(pasteboard.string(), std::optional<QString>(QStringLiteral("before")));
        session->setLastSuccessfulTranscription(MenuBarAppState::LastSuccessfulTranscription{
            QUuid::createUuid(), QStringLiteral("last words"), QDateTime::currentDateTimeUtc()});
        QVERIFY(session->insertion().copyLastSuccessfulTranscription(pasteboard));
        QCOMPARE(pasteboard.string(), std::optional<QString>(QStringLiteral("last words")));
    }
};

// The clipboard, keys and focus are display-wide: the program works on a display of its own.
int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_SessionResetAndDismissal>(argc, argv);
}

#include "tst_SessionResetAndDismissal.moc"
