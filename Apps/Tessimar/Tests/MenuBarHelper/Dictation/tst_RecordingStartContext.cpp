#include "LiveDictationSession.h"
#include "SessionFixture.h"

#include <CommonKit/Completion.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TestSupport/StandInSpeechService.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <Dictation/DictationContexts.h>
#include <State/MenuBarAppState.h>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TestSupport::StandInSpeechService;

namespace {

const QString editor = QStringLiteral("org.example.editor");

// Context collections that all wait until the test answers them, counted.
struct HeldCollections {
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<CommonKit::Completion<OrvoKeyboard::DictationContext>> answer =
        std::make_shared<CommonKit::Completion<OrvoKeyboard::DictationContext>>();

    MenuBarAppState::Collaborators::RecordingContextCollector collector() const {
        return
            [calls = calls, answer = answer](
                bool, OrvoKeyboard::AppConfig::ContextLevel) -> QCoro::Task<OrvoKeyboard::DictationContext> {
                ++*calls;
                co_return co_await CommonKit::awaitCompletion(answer);
            };
    }
};

// The focused field of `bundleId` with a selection that makes the dictation a voice edit.
OrvoKeyboard::DictationContext selectionIn(const QString& bundleId) {
    OrvoKeyboard::DictationContext context;
    context.bundleId = bundleId;
    context.appName = QStringLiteral("Editor");
    OrvoKeyboard::InputContext field;
    field.isEditable = true;
    field.selectedText = QStringLiteral("draft text");
    field.selectedRangeLength = 10;
    context.inputContext = field;
    return context;
}

// The session.create messages the speech service received, over all its connections.
QList<QJsonObject> sessionCreates(const StandInSpeechService& speech) {
    QList<QJsonObject> creates;
    for (int index = 0; index < speech.connectionCount(); ++index) {
        for (const StandInSpeechService::Frame& frame :
             speech.connection(index).framesOfType(QStringLiteral("session.create")))
            creates.append(frame.json());
    }
    return creates;
}

} // namespace

// Capture never waits for the target: a start whose context has not come keeps capturing and waits for it
// only beside the capture, until its bound, before the speech service's session opens; the key-down
// prefetch still under way is that context, never read a second time. On the real transcription service
// and its speech stand-in.
class tst_RecordingStartContext : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Testing::drainEvents(); }

    void contextThatComesLate_data() {
        QTest::addColumn<bool>("prefetch");
        QTest::addColumn<QString>("collectedBundle");
        QTest::addColumn<bool>("inTime");
        QTest::addColumn<QString>("logged");
        QTest::newRow("prefetch under way, answered before the session opens")
            << true << editor << true << "Using prefetched context: level=";
        QTest::newRow("prefetch under way, answered after the start's wait")
            << true << editor << false << "Start context not collected in time";
        QTest::newRow("prefetch under way, of an application no longer in front")
            << true << "org.example.other" << true << "Discarded stale prefetch (app switched) after ";
        QTest::newRow("fast collection, answered before the session opens")
            << false << editor << true << "Fast context collected in ";
        QTest::newRow("fast collection, answered after the start's wait")
            << false << editor << false << "Start context not collected in time";
    }
    void contextThatComesLate() {
        QFETCH(bool, prefetch);
        QFETCH(QString, collectedBundle);
        QFETCH(bool, inTime);
        QFETCH(QString, logged);
        HeldCollections collections;
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.recordingContextCollector = collections.collector();
        collaborators.frontmostBundleIdentifier = [] { return editor; };
        collaborators.shortcutConfiguration = [] { return Testing::voiceEditingShortcuts(); };
        // Waiting "in time" lasts until the test answers; "after the wait" does not wait at all.
        collaborators.startContextWait =
            inTime ? std::chrono::milliseconds(std::chrono::hours(1)) : std::chrono::milliseconds(0);
        LiveDictationSession dictation(std::move(collaborators));
        MenuBarAppState& session = dictation.session();
        StopTesting::StopHarness& harness = dictation.harness;

        // The key press, with the key monitor's prefetch when the row has one.
        dictation.machine().send(AppEvent::PrimaryKeyDown{});
        if (prefetch)
            session.contexts().prefetchContext(dictation.machine().currentRecordingAttemptID());

        // Capture runs and the recording shows while the target has not answered; the context is read once.
        const auto recording = [&] {
            return dictation.machine().state().is<AppState::AwaitingLongPressOrTap>();
        };
        QVERIFY(harness.advanceUntil([&] { return recording() || *collections.calls > 1; }));
        QCOMPARE(*collections.calls, 1);
        QVERIFY(recording());
        QCOMPARE(harness.recorder->startCount, 1);
        QVERIFY(session.dictation().start.context);
        QCOMPARE(session.dictation().start.context->bundleId, editor);
        QVERIFY(!session.dictation().start.context->inputContext);

        if (inTime) {
            // The session waits for the context, no longer than the start's bound.
            harness.time.advance(std::chrono::milliseconds(200));
            QVERIFY(sessionCreates(harness.speech).isEmpty());
            collections.answer->resolve(selectionIn(collectedBundle));
        }
        QVERIFY(harness.advanceUntil([&] { return !sessionCreates(harness.speech).isEmpty(); }));
        if (!inTime)
            collections.answer->resolve(selectionIn(collectedBundle));
        harness.time.advance(std::chrono::milliseconds(200));

        const bool used = inTime && collectedBundle == editor;
        const QJsonObject refine = sessionCreates(harness.speech).constFirst().value("refine").toObject();
        QCOMPARE(refine.value("kind").toString(),
                 used ? QStringLiteral("edit") : QStringLiteral("dictation"));
        QCOMPARE(refine.value("selected_text").toString(), used ? QStringLiteral("draft text") : QString());
        QCOMPARE(session.dictation().start.context->inputContext.has_value(), used);
        QCOMPARE(session.contexts().currentContext(), session.dictation().start.context);
        QCOMPARE(session.dictation().start.refineConfigBoundEditMode, std::optional{used});
        QVERIFY(!session.dictation().editSelection.activatedLate);
        QCOMPARE(*collections.calls, 1);
        QCOMPARE(harness.logLines(logged).size(), 1);
    }
};

ORVO_TEST_MAIN(tst_RecordingStartContext)
#include "tst_RecordingStartContext.moc"
