#include "CoordinatorRecorder.h"
#include "X11TapHarness.h"

#include <TessimarCore/InputAbstraction/KeyboardEventSequenceBuilder.h>
#include <TessimarCore/InputAbstraction/MockKeyboardInputSource.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>

#include <Services/KeyboardInputCoordinator.h>

using namespace OrvoKeyboardHelper;
using namespace TessimarCore;

namespace {

// The simulated side of a scenario: "flags Fn", "flags Fn|Shift", "flags none", "down 49 Fn", "up 53".
KeyModifiers modifiersNamed(const QString& names) {
    KeyModifiers modifiers;
    for (const QString& name : names.split(QLatin1Char('|'))) {
        if (name == QLatin1String("Fn"))
            modifiers.insert(KeyModifiers::fn());
        else if (name == QLatin1String("Shift"))
            modifiers.insert(KeyModifiers::shift());
    }
    return modifiers;
}

QList<KeyboardInputEvent> simulated(const QStringList& steps) {
    KeyboardEventSequenceBuilder builder;
    for (const QString& step : steps) {
        const QStringList parts = step.split(QLatin1Char(' '));
        if (parts[0] == QLatin1String("flags"))
            builder.flagsChanged(modifiersNamed(parts.value(1)));
        else if (parts[0] == QLatin1String("down"))
            builder.keyDown(quint16(parts[1].toUInt()), modifiersNamed(parts.value(2)));
        else
            builder.keyUp(quint16(parts[1].toUInt()), modifiersNamed(parts.value(2)));
    }
    return builder.build();
}

// A coordinator like the harness's (same processor settings), fed by a simulated source.
QStringList callsThroughASimulatedSource(const QStringList& steps, bool cancelTarget) {
    auto source = std::make_shared<MockKeyboardInputSource>();
    auto processor = std::make_shared<KeyboardInputProcessor>(
        ShortcutConfiguration::defaultConfiguration(), KeyboardInputCoordinator::processorDebounceInterval);
    processor->setClock([readings = std::make_shared<std::atomic<qint64>>(0)] {
        return KeyboardInputProcessor::Clock::time_point(std::chrono::seconds(++*readings));
    });
    KeyboardInputCoordinator coordinator(source, processor);
    CoordinatorRecorder recorder(coordinator);
    coordinator.updateCancelAvailability(cancelTarget, cancelTarget, true);
    for (const KeyboardInputEvent& event : simulated(steps)) {
        source->simulateEvent(event);
        QCoreApplication::sendPostedEvents();
    }
    return recorder.takeCalls();
}

} // namespace

// The keyboard scenarios of the processor (hold, tap, double tap, hands-free, translation, cancel) played
// as real X key events through the event tap give the callbacks they give through a simulated source.
class tst_X11KeyScenarios : public QObject {
    Q_OBJECT

    std::unique_ptr<X11TapHarness> tap;
    // The hands-free recording the processor asks about, as the dictation's state machine has it: a stop
    // ends it at once.
    bool handsFreeRecording = false;

private Q_SLOTS:
    void initTestCase() {
        tap = std::make_unique<X11TapHarness>();
        QVERIFY2(tap->display.isRunning(), "the private X display did not start");
        QVERIFY(tap->isReady());
        tap->coordinator->setQueryIsHandsFreeRecording([this] { return handsFreeRecording; });
        tap->coordinator->setOnHandsFreeStop([this] {
            tap->recorder->calls.append(QStringLiteral("handsFreeStop"));
            handsFreeRecording = false;
        });
    }

    void cleanupTestCase() { tap.reset(); }

    void scenario_data() {
        QTest::addColumn<QStringList>("xSteps");
        QTest::addColumn<QStringList>("simulatedSteps");
        QTest::addColumn<bool>("cancelTarget");
        QTest::addColumn<QStringList>("calls");
        const QStringList hold{"press Control_R", "release Control_R"};
        const QStringList holdSimulated{"flags Fn", "flags none"};
        const QStringList pressAndRelease{"modifierDown(Right Ctrl)", "fnKeyDown", "modifierUp(Right Ctrl)",
                                          "fnKeyUp"};
        QTest::newRow("hold") << hold << holdSimulated << false << pressAndRelease;
        QTest::newRow("tap") << hold << holdSimulated << false << pressAndRelease;
        QTest::newRow("double tap") << hold + hold << holdSimulated + holdSimulated << false
                                    << pressAndRelease + pressAndRelease;
        QTest::newRow("hands-free") << QStringList{"press Control_R", "press space", "release space",
                                                   "release Control_R"}
                                    << QStringList{"flags Fn", "down 49 Fn", "up 49 Fn", "flags none"}
                                    << false
                                    << QStringList{"modifierDown(Right Ctrl)", "fnKeyDown",
                                                   "handsFreeStart(Right Ctrl+key(49), normal)"};
        QTest::newRow("translation") << QStringList{"press Control_R", "press Shift_L", "release Shift_L",
                                                    "release Control_R"}
                                     << QStringList{"flags Fn", "flags Fn|Shift", "flags Fn", "flags none"}
                                     << false
                                     << QStringList{"modifierDown(Right Ctrl)", "fnKeyDown",
                                                    "handsFreeStart(Right Ctrl⇧, translation)",
                                                    "modifierUp(Right Ctrl)", "fnKeyUp"};
        QTest::newRow("cancel") << QStringList{"press Control_R", "press Escape", "release Escape",
                                               "release Control_R"}
                                << QStringList{"flags Fn", "down 53 Fn", "up 53 Fn", "flags none"} << true
                                << QStringList{"modifierDown(Right Ctrl)", "fnKeyDown", "cancel",
                                               "modifierUp(Right Ctrl)", "fnKeyUp"};
    }
    void scenario() {
        QFETCH(QStringList, xSteps);
        QFETCH(QStringList, simulatedSteps);
        QFETCH(bool, cancelTarget);
        QFETCH(QStringList, calls);
        const QStringList throughSimulation = callsThroughASimulatedSource(simulatedSteps, cancelTarget);
        QCOMPARE(throughSimulation, calls);

        // Each scenario starts from an idle processor, as the simulated one does.
        tap->coordinator->resetProcessingState();
        tap->coordinator->updateCancelAvailability(cancelTarget, cancelTarget, true);
        QVERIFY(tap->grabsApplied());
        tap->recorder->takeCalls();
        tap->play(xSteps);
        QVERIFY(tap->settle());
        QCOMPARE(tap->recorder->takeCalls(), throughSimulation);
    }

    // During a hands-free recording (a translation, a hands-free dictation) its shortcut pressed again
    // ends it, and the keys of that press start nothing more until they are all up, whichever is added or
    // let go first, also when the dictation they ended resets the session while they are held: the
    // recording is over by then, and Right Ctrl left alone, Shift added to it or Space would otherwise
    // start another.
    void aSecondPressOnlyEndsHandsFree_data() {
        QTest::addColumn<QStringList>("pressed");
        QTest::addColumn<QStringList>("released");
        QTest::addColumn<bool>("sessionReset");
        QTest::addColumn<QStringList>("calls");
        const QStringList ctrlShift{"Control_R", "Shift_L"};
        const QStringList shiftCtrl{"Shift_L", "Control_R"};
        const QStringList ctrlSpace{"Control_R", "space"};
        const QStringList spaceCtrl{"space", "Control_R"};
        // The trigger key's press stopped, so its release is that of a press with no recording; after a
        // reset the processor no longer has it down.
        const QStringList stop{"handsFreeStop"};
        const QStringList stopAndRelease{"handsFreeStop", "modifierUp(Right Ctrl)", "fnKeyUp"};
        for (const bool reset : {false, true}) {
            const char* const when = reset ? ", the session reset while held" : "";
            QTest::addRow("translation: Right Ctrl then Shift, Shift let go first%s", when)
                << ctrlShift << shiftCtrl << reset << (reset ? stop : stopAndRelease);
            QTest::addRow("translation: Right Ctrl then Shift, Right Ctrl let go first%s", when)
                << ctrlShift << ctrlShift << reset << (reset ? stop : stopAndRelease);
            QTest::addRow("translation: Shift then Right Ctrl, Shift let go first%s", when)
                << shiftCtrl << shiftCtrl << reset << stop;
            QTest::addRow("translation: Shift then Right Ctrl, Right Ctrl let go first%s", when)
                << shiftCtrl << ctrlShift << reset << stop;
            QTest::addRow("hands-free: Right Ctrl and Space%s", when)
                << ctrlSpace << spaceCtrl << reset << stop;
        }
    }
    void aSecondPressOnlyEndsHandsFree() {
        QFETCH(QStringList, pressed);
        QFETCH(QStringList, released);
        QFETCH(bool, sessionReset);
        tap->coordinator->resetProcessingState();
        QVERIFY(tap->grabsApplied());
        tap->recorder->takeCalls();
        handsFreeRecording = true;
        for (const QString& key : pressed)
            tap->play({QStringLiteral("press ") + key});
        if (sessionReset) {
            QVERIFY(tap->settle());
            tap->coordinator->resetProcessingState();
        }
        for (const QString& key : released)
            tap->play({QStringLiteral("release ") + key});
        QVERIFY(tap->settle());
        QTEST(tap->recorder->takeCalls(), "calls");
        QVERIFY(!handsFreeRecording);

        // Once they are up, the trigger key starts a dictation again.
        tap->play({"press Control_R", "release Control_R"});
        QVERIFY(tap->settle());
        QCOMPARE(tap->recorder->takeCalls(),
                 (QStringList{"modifierDown(Right Ctrl)", "fnKeyDown", "modifierUp(Right Ctrl)", "fnKeyUp"}));
    }
};

ORVO_TEST_MAIN(tst_X11KeyScenarios)
#include "tst_X11KeyScenarios.moc"
