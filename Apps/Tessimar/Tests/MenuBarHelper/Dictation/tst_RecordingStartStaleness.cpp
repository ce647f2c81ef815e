#include "LiveDictationSession.h"
#include "SessionFixture.h"

#include <CommonKit/Completion.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TestSupport/StandInSpeechService.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <Dictation/DictationStart.h>
#include <State/MenuBarAppState.h>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TessimarCore::LLMTranscriptionService;
using TessimarCore::RecordingAttemptID;
using TestSupport::StandInSpeechService;

namespace {

using Gate = std::shared_ptr<CommonKit::Completion<bool>>;

const QString partialText = QStringLiteral("hello from the recogniser");

// The stages at which a start finds itself stale.
const QStringList startStages = {QStringLiteral("missing_preparation_generation"),
                                 QStringLiteral("install_start_task"),
                                 QStringLiteral("microphone_authorization"),
                                 QStringLiteral("platform_authentication"),
                                 QStringLiteral("predecessor_output_finish"),
                                 QStringLiteral("start_error"),
                                 QStringLiteral("transcription_error"),
                                 QStringLiteral("transcription_start"),
                                 QStringLiteral("event_stream"),
                                 QStringLiteral("local_capture")};

// The gate a step of the start waits on while the test holds it; an empty slot lets the step through.
struct GateSlot {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    QCoro::Task<> pass() const {
        ++*calls;
        if (const Gate held = *gate)
            co_await CommonKit::awaitCompletion(held);
    }
};

// What a stale start must leave alone.
struct SessionFields {
    std::optional<QString> errorMessage;
    OverlayPresentation overlay;
    QString transcribedText;
    std::optional<OrvoKeyboard::DictationContext> startContext;
    std::optional<AcceptedRecordingInput> acceptedInput;

    static SessionFields of(const MenuBarAppState& session) {
        return {session.errorMessage(), session.overlayPresenter().overlay(), session.transcribedText(),
                session.dictation().start.context,
                session.overlayPresenter().recordingContextNotices().acceptedRecordingInput()};
    }
    friend bool operator==(const SessionFields&, const SessionFields&) = default;
};

} // namespace

// A start held at each of its suspensions while the user begins a newer attempt, cancels or releases the
// key, on the real transcription service and its speech stand-in.
class tst_RecordingStartStaleness : public QObject {
    Q_OBJECT

    GateSlot signIn;
    GateSlot context;
    GateSlot predecessor;
    // Event streams the session subscribed to.
    int subscriptions = 0;
    std::unique_ptr<LiveDictationSession> dictation;

    void makeDictation() {
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.platformAuthenticationCheck = [gate = signIn]() -> QCoro::Task<bool> {
            co_await gate.pass();
            co_return true;
        };
        collaborators.recordingContextCollector =
            [gate = context](
                bool, OrvoKeyboard::AppConfig::ContextLevel) -> QCoro::Task<OrvoKeyboard::DictationContext> {
            co_await gate.pass();
            OrvoKeyboard::DictationContext collected;
            collected.bundleId = QStringLiteral("org.example.editor");
            co_return collected;
        };
        // A start waits for its context, beside the running capture, for as long as the test holds it.
        collaborators.startContextWait = std::chrono::hours(1);
        dictation = std::make_unique<LiveDictationSession>(std::move(collaborators));
        connect(&dictation->harness.service(), &LLMTranscriptionService::propertyDidChange,
                &dictation->session(), [this](LLMTranscriptionService::Property property) {
                    subscriptions += property == LLMTranscriptionService::Property::eventContinuation;
                });
    }

    // A previous operation whose output finish runs until the predecessor gate opens, then clears it as
    // the real finish does once capture has stopped.
    void holdPreviousOperation() {
        MenuBarAppState& session = dictation->session();
        RecordingAudio::Operation previous;
        previous.id = QUuid::createUuid();
        session.recordingAudio().setOperation(previous);
        const QPointer<MenuBarAppState> owner(&session);
        const CommonKit::TaskHandle finish = CommonKit::launch(
            &session, [gate = predecessor, owner](CommonKit::CancellationToken) -> QCoro::Task<> {
                co_await gate.pass();
                if (!owner)
                    co_return;
                owner->recordingAudio().setOperation(std::nullopt);
                owner->recordingAudio().updateFinishHandles(
                    [](QHash<QUuid, RecordingOutputFinishHandle>& handles) { handles.clear(); });
            });
        session.recordingAudio().updateFinishHandles([&](QHash<QUuid, RecordingOutputFinishHandle>& handles) {
            handles.insert(previous.id, RecordingOutputFinishHandle{QUuid(), finish});
        });
    }

    Gate holdAt(const QString& point) {
        auto gate = std::make_shared<CommonKit::Completion<bool>>();
        if (point == "microphone")
            dictation->harness.recorder->permissionGate = gate;
        if (point == "authentication")
            *signIn.gate = gate;
        if (point == "context")
            *context.gate = gate;
        if (point == "predecessor finish") {
            *predecessor.gate = gate;
            holdPreviousOperation();
        }
        if (point == "transcription start")
            dictation->harness.recorder->startGate = gate;
        return gate;
    }
    // Later starts pass the point at once.
    void openPoints() {
        dictation->harness.recorder->permissionGate.reset();
        dictation->harness.recorder->startGate.reset();
        signIn.gate->reset();
        context.gate->reset();
        predecessor.gate->reset();
    }
    // Sends a partial transcript and makes `change` while it is on its way to the start: in the turn the
    // service takes it from the recogniser, before the start reads it from its event stream. Answers the
    // session's fields as the start is about to read it, after the change's own work.
    std::optional<SessionFields> changeWhileAPartialIsOnItsWay(const QString& change) {
        MenuBarAppState& session = dictation->session();
        TessimarCore::AppStateMachine& machine = dictation->machine();
        bool changed = false;
        std::optional<SessionFields> beforeTheRead;
        QObject hook; // ends the hook with this call
        connect(&dictation->harness.service(), &LLMTranscriptionService::partialTextChanged, &hook, [&] {
            if (std::exchange(changed, true))
                return;
            machine.send(change == "release" ? AppEvent(AppEvent::PrimaryKeyUp{})
                                             : AppEvent(AppEvent::EscapeKeyDown{}));
            // Queued behind the change's own side effects and ahead of the start's read of the partial.
            QMetaObject::invokeMethod(
                &hook,
                [&] {
                    beforeTheRead = SessionFields::of(session);
                    if (change == "newer" && machine.state().isIdle())
                        machine.send(AppEvent::PrimaryKeyDown{});
                },
                Qt::QueuedConnection);
        });
        StopTesting::StopHarness& harness = dictation->harness;
        harness.speech.perform(harness.speech.connectionCount() - 1,
                               StandInSpeechService::Action::send(StandInSpeechService::message(
                                   QStringLiteral("transcription.partial"), {{"text", partialText}})));
        if (!harness.advanceUntil([&] { return beforeTheRead.has_value(); }))
            return std::nullopt;
        return beforeTheRead;
    }
    // The lines logged with `fragment`, whichever capture the harness installed.
    qsizetype logged(const QString& fragment) const { return dictation->harness.logLines(fragment).size(); }
    // True once the held start reached its point.
    bool reached(const QString& point) const {
        if (point == "microphone")
            return dictation->harness.recorder->permissionRequests == 1;
        if (point == "transcription start")
            return dictation->harness.recorder->startCount == 1;
        if (point == "authentication")
            return *signIn.calls == 1;
        // The context is awaited beside the running capture, once the recording shows.
        if (point == "context")
            return *context.calls == 1 && dictation->machine().state().is<AppState::AwaitingLongPressOrTap>();
        if (point == "event stream")
            return dictation->machine().state().is<AppState::AwaitingLongPressOrTap>() && subscriptions == 1;
        // The predecessor's finish is awaited right after the start context is saved.
        return logged(QStringLiteral("Start context saved")) == 1;
    }

private Q_SLOTS:
    void init() {
        signIn = {};
        context = {};
        predecessor = {};
        subscriptions = 0;
        makeDictation();
    }
    void cleanup() {
        openPoints();
        dictation.reset();
        Testing::drainEvents();
    }

    // Each suspension by each change: the stage the stale start logs (none while it is still current),
    // no field of the session written by it, and its dictation gone unless it is still current.

    void staleStarts_data() {
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("stage");
        const QList<std::pair<QString, QString>> points = {
            {QStringLiteral("microphone"), QStringLiteral("microphone_authorization")},
            {QStringLiteral("authentication"), QStringLiteral("platform_authentication")},
            // The transcription start that the context holds back is the first to see it stale.
            {QStringLiteral("context"), QStringLiteral("transcription_start")},
            {QStringLiteral("predecessor finish"), QStringLiteral("predecessor_output_finish")},
            {QStringLiteral("transcription start"), QStringLiteral("transcription_start")},
            {QStringLiteral("event stream"), QStringLiteral("event_stream")},
        };
        for (const auto& [point, stage] : points) {
            QTest::addRow("%s, newer attempt", qPrintable(point)) << point << "newer" << stage;
            QTest::addRow("%s, cancel", qPrintable(point)) << point << "cancel" << stage;
            // The key released while starting makes a tap of a start that carries on.
            QTest::addRow("%s, release", qPrintable(point)) << point << "release" << QString();
        }
    }
    void staleStarts() {
        QFETCH(QString, point);
        QFETCH(QString, change);
        QFETCH(QString, stage);
        MenuBarAppState& session = dictation->session();
        const QPointer<Dictation> beforeStart = &session.dictation();
        const Gate gate = holdAt(point);
        dictation->machine().send(AppEvent::PrimaryKeyDown{});
        QVERIFY(dictation->harness.advanceUntil([&] { return reached(point); }));
        const RecordingAttemptID first = dictation->machine().currentRecordingAttemptID().value();
        // The start took a dictation of its own.
        QVERIFY(!beforeStart);
        const QPointer<Dictation> started = &session.dictation();

        // The event stream is held by the partial transcript on its way to the start.
        const bool inStream = point == "event stream";
        if ((change == "newer" || change == "cancel") && !inStream) {
            dictation->machine().send(AppEvent::EscapeKeyDown{});
            QVERIFY(dictation->harness.advanceUntil([&] { return dictation->machine().state().isIdle(); }));
            // The cancel's own side effects, the reset of the session among them, run on later turns.
            dictation->harness.time.advance(std::chrono::milliseconds(200));
        }
        if (change == "newer" && !inStream) {
            // The newer start passes every point at once, but waits for the same predecessor.
            openPoints();
            const QPointer<Dictation> afterTheCancel = &session.dictation();
            dictation->machine().send(AppEvent::PrimaryKeyDown{});
            QVERIFY(dictation->harness.advanceUntil([&] { return !afterTheCancel; }));
        }
        if (change == "release" && !inStream)
            dictation->machine().send(AppEvent::PrimaryKeyUp{});
        SessionFields before = SessionFields::of(session);
        bool partialWritten = false;
        const QObject watching; // ends the watch before the session goes
        connect(&session, &MenuBarAppState::transcribedTextChanged, &watching,
                [&] { partialWritten = partialWritten || session.transcribedText() == partialText; });

        if (inStream) {
            const std::optional<SessionFields> beforeTheRead = changeWhileAPartialIsOnItsWay(change);
            QVERIFY(beforeTheRead);
            before = *beforeTheRead;
        } else {
            gate->resolve(true);
        }
        const QString staleLine =
            QStringLiteral("Recording late callback ignored: platform=linux attempt_id=") +
            first.description() + QStringLiteral(" stage=");
        if (stage.isEmpty()) {
            QVERIFY(dictation->harness.advanceUntil(
                [&] { return dictation->machine().state().is<AppState::WaitingDoubleClick>(); }));
            QCOMPARE(logged(staleLine), 0);
            QVERIFY(session.isCurrent(started));
            // The start's events still reach the session.
            if (inStream)
                QVERIFY(dictation->harness.advanceUntil([&] { return partialWritten; }));
            return;
        }
        QVERIFY(dictation->harness.advanceUntil([&] { return logged(staleLine) > 0; }));
        dictation->harness.time.advance(std::chrono::milliseconds(500));
        QCOMPARE(logged(staleLine + stage), 1);
        // No other stage of the start: the lines of the state machine's cancel and reset of the attempt it
        // already ended are not the start's.
        for (const QString& other : startStages)
            QCOMPARE(logged(staleLine + other), other == stage ? 1 : 0);
        // The stale start's dictation is gone: the cancel's reset ended it, or the newer start took its
        // place.
        QVERIFY(!started);
        if (change == "newer") {
            // The newer start, not the stale one, goes on to capture.
            QVERIFY(dictation->harness.advanceUntil(
                [&] { return dictation->machine().state().is<AppState::AwaitingLongPressOrTap>(); }));
            QVERIFY(session.starting().isCurrentRecordingStartAttempt(
                *dictation->machine().currentRecordingAttemptID()));
            QVERIFY(!session.errorMessage());
        } else {
            QCOMPARE(SessionFields::of(session), before);
            QVERIFY(dictation->machine().state().isIdle());
        }
        QVERIFY(!partialWritten);
    }
};

ORVO_TEST_MAIN(tst_RecordingStartStaleness)
#include "tst_RecordingStartStaleness.moc"
