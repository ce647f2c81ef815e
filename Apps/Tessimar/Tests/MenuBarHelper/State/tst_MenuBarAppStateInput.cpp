#include "SessionFixture.h"

#include <TessimarCore/Models/AlertButton.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <Dictation/DictationCancellation.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationEditSelection.h>
#include <Dictation/ProcessingAttempts.h>
#include <MainProgramLink/VersionEnforcement.h>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::DictationContext;
using OrvoKeyboard::InputContext;
using TessimarCore::AlertContent;
using TessimarCore::AlertType;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::Testing::DrivenState)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::OverlayPresentation)

namespace {

AlertContent alert(AlertType type) {
    return AlertContent(type, QStringLiteral("title"), std::nullopt, {}, {});
}

PopupContent blocker() {
    return PopupContent{alert(AlertType::updateRequired)};
}

DictationContext contextOf(const QString& bundleId, std::optional<QString> selectedText = std::nullopt) {
    DictationContext context;
    context.bundleId = bundleId;
    context.appName = bundleId;
    if (selectedText) {
        InputContext input;
        input.textBeforeCursor = QStringLiteral("before ");
        input.textAfterCursor = QStringLiteral(" after");
        input.selectedText = selectedText;
        input.selectedRangeLength = selectedText->size();
        input.cursorPosition = 7;
        input.isEditable = true;
        context.inputContext = input;
    }
    return context;
}

// A context collection the test answers by hand, counting its calls.
struct ScriptedCollection {
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<std::vector<bool>> allowedSelectedText = std::make_shared<std::vector<bool>>();
    std::shared_ptr<std::shared_ptr<CommonKit::Completion<DictationContext>>> pending =
        std::make_shared<std::shared_ptr<CommonKit::Completion<DictationContext>>>();

    MenuBarAppState::Collaborators::ContextCollection collection() {
        return [calls = calls, allowed = allowedSelectedText, pending = pending](
                   bool, AppConfig::ContextLevel, bool allowSelectedText) -> QCoro::Task<DictationContext> {
            ++*calls;
            allowed->push_back(allowSelectedText);
            *pending = std::make_shared<CommonKit::Completion<DictationContext>>();
            co_return co_await CommonKit::awaitCompletion(*pending);
        };
    }
    void answer(const DictationContext& context) { (*pending)->resolve(context); }
};

} // namespace

class tst_MenuBarAppStateInput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        TestSupport::CapturingLog::uninstall();
        drainEvents();
    }

    void escapeCancelsOnlyWhatIsOnScreenOrRunning_data() {
        QTest::addColumn<DrivenState>("state");
        QTest::addColumn<OverlayPresentation>("overlay");
        QTest::addColumn<bool>("versionBlocked");
        QTest::addColumn<bool>("cancellable");

        const OverlayPresentation nothing;
        QTest::newRow("resetting") << DrivenState::resetting << nothing << false << false;
        QTest::newRow("stopping") << DrivenState::stopping << nothing << false << true;
        QTest::newRow("finishing") << DrivenState::finishing << nothing << false << true;
        QTest::newRow("retrying") << DrivenState::retrying << nothing << false << true;
        QTest::newRow("initializing") << DrivenState::initializingForTapOrHold << nothing << false << true;
        QTest::newRow("error") << DrivenState::processingCancelled << nothing << false << true;
        QTest::newRow("idle, nothing on screen") << DrivenState::idle << nothing << false << false;
        QTest::newRow("idle, bar showing")
            << DrivenState::idle << OverlayPresentation{.container = ContainerPhase::idle} << false << true;
        QTest::newRow("idle, only a toast")
            << DrivenState::idle << OverlayPresentation{.toast = ToastContent{ToastContent::Success{true}}}
            << false << true;
        QTest::newRow("idle, a hint")
            << DrivenState::idle << OverlayPresentation{.popup = PopupContent{TessimarCore::HintContent{}}}
            << false << true;
        QTest::newRow("idle, the update blocker")
            << DrivenState::idle << OverlayPresentation{.popup = blocker()} << true << false;
        QTest::newRow("idle, an update alert while not blocked")
            << DrivenState::idle << OverlayPresentation{.popup = blocker()} << false << true;
        QTest::newRow("idle, another alert while blocked")
            << DrivenState::idle
            << OverlayPresentation{.popup = PopupContent{alert(AlertType::transcriptionError)}} << true
            << true;
    }
    void escapeCancelsOnlyWhatIsOnScreenOrRunning() {
        QFETCH(DrivenState, state);
        QFETCH(OverlayPresentation, overlay);
        QFETCH(bool, versionBlocked);
        const auto session = makeSession();
        MachineDriver driver(session->stateMachine());
        driver.driveTo(state);
        session->overlayPresenter().setOverlay(overlay);
        session->versionEnforcement().setIsVersionBlocked(versionBlocked);
        QTEST(session->canCancelCurrentOperation(), "cancellable");
    }

    void hidingKeepsOnlyTheUpdateBlocker_data() {
        QTest::addColumn<std::optional<PopupContent>>("popup");
        QTest::addColumn<bool>("versionBlocked");
        QTest::addColumn<bool>("popupStays");
        QTest::newRow("update blocker while blocked") << std::optional(blocker()) << true << true;
        QTest::newRow("update alert, not blocked") << std::optional(blocker()) << false << false;
        QTest::newRow("error popup while blocked")
            << std::optional(PopupContent{PopupContent::Error{QStringLiteral("Failed")}}) << true << false;
    }
    void hidingKeepsOnlyTheUpdateBlocker() {
        QFETCH(std::optional<PopupContent>, popup);
        QFETCH(bool, versionBlocked);
        QFETCH(bool, popupStays);
        const auto session = makeSession();
        session->versionEnforcement().setIsVersionBlocked(versionBlocked);
        session->overlayPresenter().setOverlay(
            OverlayPresentation{.container = ContainerPhase::transcribing,
                                .popup = popup,
                                .toast = ToastContent{ToastContent::Warning{QStringLiteral("w")}}});
        session->setTranscribedText(QStringLiteral("final"));
        session->dictation().transcript.original = QStringLiteral("original");
        session->dictation().transcript.raw = QStringLiteral("raw");
        session->overlayPresenter().setErrorPopupAction(ErrorPopupActionKind::dismiss);
        session->overlayPresenter().setIsNonRetryableError(true);
        session->cancellation().setCancelledRecordingRetryPending(true);
        session->processingAttempts().begin(QDateTime::currentDateTimeUtc());
        session->overlayPresenter().scheduleDismiss(999.0);
        const CommonKit::TaskHandle dismissal = *session->overlayPresenter().dismissTask();
        const auto log = TestSupport::CapturingLog::install();

        session->hideOverlay();

        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QVERIFY(!session->overlayPresenter().overlay().toast);
        QCOMPARE(session->overlayPresenter().overlay().popup, popupStays ? popup : std::nullopt);
        QVERIFY(session->transcribedText().isEmpty());
        QVERIFY(session->dictation().transcript.original.isEmpty());
        QVERIFY(session->dictation().transcript.raw.isEmpty());
        QCOMPARE(session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::retry);
        QVERIFY(!session->overlayPresenter().isNonRetryableError());
        QVERIFY(!session->cancellation().cancelledRecordingRetryPending());
        QVERIFY(!session->processingAttempts().tracker().current());
        QVERIFY(dismissal.isCancelled());
        QVERIFY(log->contains(QStringLiteral("Overlay hidden (no speech detected)")));
    }

    // A prefetch accepted for the attempt is adopted without collecting again or asking which
    // application is in front.
    void switchAdoptsAnAcceptedPrefetch() {
        ScriptedCollection collection;
        int frontmostAsked = 0;
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.contextCollection = collection.collection();
        collaborators.frontmostBundleIdentifier = [&] {
            ++frontmostAsked;
            return QStringLiteral("org.example.other");
        };
        const auto session = makeSession(std::move(collaborators));
        MachineDriver driver(session->stateMachine());
        driver.driveTo(DrivenState::initializingForTapOrHold);
        const auto attempt = session->stateMachine().currentRecordingAttemptID();
        QVERIFY(attempt);

        session->contexts().prefetchContext(attempt);
        QTRY_COMPARE(*collection.calls, 1);
        collection.answer(contextOf(QStringLiteral("org.example.editor")));
        QTRY_VERIFY(session->contexts().prefetchedContext().has_value());
        QCOMPARE(session->contexts().prefetchedContextLevel(), AppConfig::ContextLevel::metadata);

        session->setCurrentMode(TessimarCore::OutputMode::chat);
        TestSupport::await(session->contexts().updateContextAndMode());
        QCOMPARE(session->contexts().currentContext()->bundleId, QStringLiteral("org.example.editor"));
        QVERIFY(!session->contexts().prefetchedContext());
        QVERIFY(!session->contexts().acceptsPrefetchedContext());
        QVERIFY(!session->contexts().prefetchedContextAttemptID());
        QCOMPARE(*collection.calls, 1);
        QCOMPARE(frontmostAsked, 0);
        QCOMPARE(session->stateMachine().outputMode(),
                 std::optional(TessimarCore::OutputMode(TessimarCore::OutputMode::chat)));
    }

    // A prefetch that completes after its attempt moved on is dropped.
    void latePrefetchIsDropped() {
        ScriptedCollection collection;
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.contextCollection = collection.collection();
        const auto session = makeSession(std::move(collaborators));
        MachineDriver driver(session->stateMachine());
        driver.driveTo(DrivenState::initializingForTapOrHold);
        session->contexts().prefetchContext(session->stateMachine().currentRecordingAttemptID());
        QTRY_COMPARE(*collection.calls, 1);
        driver.confirmRecordingStarted();
        collection.answer(contextOf(QStringLiteral("org.example.editor")));
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QVERIFY(!session->contexts().prefetchedContext());
    }

    void freshCollectionCountsOnlyForTheFrontApplication_data() {
        QTest::addColumn<QString>("frontmost");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("still in front") << QStringLiteral("org.example.editor") << true;
        QTest::newRow("switched again while collecting") << QStringLiteral("org.example.browser") << false;
        QTest::newRow("no front application") << QString() << false;
    }
    void freshCollectionCountsOnlyForTheFrontApplication() {
        QFETCH(QString, frontmost);
        QFETCH(bool, adopted);
        ScriptedCollection collection;
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.contextCollection = collection.collection();
        collaborators.frontmostBundleIdentifier = [frontmost] { return frontmost; };
        const auto session = makeSession(std::move(collaborators));
        session->contexts().setCurrentContext(contextOf(QStringLiteral("org.example.previous")));
        const auto log = TestSupport::CapturingLog::install();

        auto update = session->contexts().updateContextAndMode();
        QTRY_COMPARE(*collection.calls, 1);
        collection.answer(contextOf(QStringLiteral("org.example.editor")));
        TestSupport::await(std::move(update));

        QCOMPARE(session->contexts().currentContext()->bundleId,
                 adopted ? QStringLiteral("org.example.editor") : QStringLiteral("org.example.previous"));
        QCOMPARE(log->contains(QStringLiteral(
                     "Discarded stale context (app switched during collect): org.example.editor")),
                 !adopted);
        QCOMPARE(session->stateMachine().outputMode(),
                 std::optional(TessimarCore::OutputMode(TessimarCore::OutputMode::direct)));
    }

    void turningVoiceEditOffClearsTheEditSelection_data() {
        QTest::addColumn<bool>("voiceInput");
        QTest::addColumn<bool>("voiceEdit");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<bool>("logged");
        QTest::newRow("both on") << true << true << true << false << false;
        QTest::newRow("voice edit off") << true << false << true << true << true;
        QTest::newRow("voice input off") << false << true << true << true << true;
        QTest::newRow("off with nothing selected") << true << false << false << true << false;
    }
    void turningVoiceEditOffClearsTheEditSelection() {
        QFETCH(bool, voiceInput);
        QFETCH(bool, voiceEdit);
        QFETCH(bool, editing);
        QFETCH(bool, cleared);
        const auto session = makeSession();
        session->contexts().setCurrentContext(
            contextOf(QStringLiteral("org.example.editor"), QStringLiteral("picked")));
        if (editing) {
            session->dictation().editSelection.isEditing = true;
            session->stateMachine().setEditingSelection(true);
            session->dictation().editSelection.selectedText = QStringLiteral("picked");
            session->dictation().editSelection.earlySelectedText = QStringLiteral("picked");
        }
        session->dictation().editSelection.didAttemptEarlyCapture = true;
        session->dictation().editSelection.activatedLate = true;
        const auto log = TestSupport::CapturingLog::install();

        TessimarCore::ShortcutConfiguration configuration =
            TessimarCore::ShortcutConfiguration::defaultConfiguration();
        configuration.voiceInputEnabled = voiceInput;
        configuration.voiceEditEnabled = voiceEdit;
        session->editSelection().applyShortcutConfigurationSideEffects(configuration);

        QCOMPARE(!session->dictation().editSelection.isEditing, cleared || !editing);
        QCOMPARE(!session->stateMachine().isEditingSelection(), cleared || !editing);
        QCOMPARE(!session->dictation().editSelection.selectedText.has_value(), cleared || !editing);
        QCOMPARE(session->dictation().editSelection.didAttemptEarlyCapture, !cleared);
        QCOMPARE(session->dictation().editSelection.activatedLate, !cleared);
        const InputContext& input = *session->contexts().currentContext()->inputContext;
        QCOMPARE(input.selectedText.has_value(), !cleared);
        QCOMPARE(input.selectedRangeLength.has_value(), !cleared);
        QCOMPARE(input.textBeforeCursor, QStringLiteral("before "));
        QCOMPARE(input.cursorPosition, 7);
        QVERIFY(input.isEditable);
        QTEST(log->contains(QStringLiteral("Voice Edit disabled; clearing edit-selection state")), "logged");
    }

    void inputEventsReachTheMachineUnchanged() {
        const auto session = makeSession();
        MachineDriver driver(session->stateMachine());
        QVERIFY(session->shouldStartSpeculativeRecordingWork(TessimarCore::RecordingAttemptID()));
        session->sendRecordingInputEvent(TessimarCore::AppEvent::HandsFreeKeyDown{});
        QVERIFY(session->stateMachine().state().is<TessimarCore::AppState::InitializingForHandsFree>());
    }
};

ORVO_TEST_MAIN(tst_MenuBarAppStateInput)
#include "tst_MenuBarAppStateInput.moc"
