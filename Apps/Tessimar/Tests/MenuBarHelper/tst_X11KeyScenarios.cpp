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

private Q_SLOTS:
    void initTestCase() {
        tap = std::make_unique<X11TapHarness>();
        QVERIFY2(tap->display.isRunning(), "the private X display did not start");
        QVERIFY(tap->isReady());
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
};

ORVO_TEST_MAIN(tst_X11KeyScenarios)
#include "tst_X11KeyScenarios.moc"
