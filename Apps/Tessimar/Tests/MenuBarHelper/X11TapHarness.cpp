#include "X11TapHarness.h"

#include <QMetaObject>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace OrvoKeyboardHelper;
using namespace TessimarCore;

X11TapHarness::X11TapHarness()
    : display(TestSupport::PrivateXDisplay::forThisProgram())
    , user(display.name()) {
    source = std::make_shared<X11EventTapInputSource>(display.name().toLocal8Bit());
    processor = std::make_shared<KeyboardInputProcessor>(ShortcutConfiguration::defaultConfiguration(),
                                                         KeyboardInputCoordinator::processorDebounceInterval);
    processor->setClock([readings = std::make_shared<std::atomic<qint64>>(0)] {
        return KeyboardInputProcessor::Clock::time_point(std::chrono::seconds(++*readings));
    });
    coordinator = std::make_unique<KeyboardInputCoordinator>(source, processor);
    recorder = std::make_unique<CoordinatorRecorder>(*coordinator);
    // After the coordinator's own deferred effects of an event, the record of its decision.
    const KeyboardEventHandler decide = source->eventHandler();
    source->setEventHandler([decide, context = &context, this](const KeyboardInputEvent& event) {
        const InputProcessingResult verdict = decide(event);
        QMetaObject::invokeMethod(
            context,
            [this, event, verdict] {
                decisions.append({event, verdict});
            },
            Qt::QueuedConnection);
        return verdict;
    });
    coordinator->start();
}

X11TapHarness::~X11TapHarness() {
    coordinator->stop();
    recorder.reset();
    coordinator.reset();
    source.reset();
}

bool X11TapHarness::isReady() const {
    return display.isRunning() && user.isConnected() && source->isActive() && grabsApplied();
}

bool X11TapHarness::grabsApplied() const {
    return source->waitUntilApplied(std::chrono::seconds(20));
}

bool X11TapHarness::configure(const ShortcutConfiguration& configuration) {
    coordinator->updateConfiguration(configuration);
    return grabsApplied();
}

bool X11TapHarness::setCancelTarget(bool exists) {
    coordinator->updateCancelAvailability(exists, exists, false);
    return grabsApplied();
}

void X11TapHarness::play(const QStringList& steps) {
    for (const QString& step : steps) {
        const QStringList parts = step.split(QLatin1Char(' '));
        const auto keysym = quint32(XStringToKeysym(parts.value(1).toLatin1().constData()));
        if (parts.value(0) == QLatin1String("press"))
            user.press(keysym);
        else if (parts.value(0) == QLatin1String("release"))
            user.release(keysym);
        else
            user.tap(keysym);
    }
}

bool X11TapHarness::settle(TestWindowProcess* window) {
    user.tap(XK_period);
    const bool decided = QTest::qWaitFor(
        [this] {
            return std::any_of(decisions.begin(), decisions.end(), [](const Decision& decision) {
                return decision.event.eventType == KeyboardEventType::keyUp && decision.event.keyCode == 47;
            });
        },
        30000);
    if (!decided)
        return false;
    decisions.removeIf([](const Decision& decision) { return decision.event.keyCode == 47; });
    if (!window)
        return true;
    if (!QTest::qWaitFor([&] { return window->text().endsWith(QLatin1Char('.')); }, 30000))
        return false;
    user.tap(XK_BackSpace);
    const bool removed = QTest::qWaitFor([&] { return !window->text().endsWith(QLatin1Char('.')); }, 30000);
    // The backspace's own decision.
    const bool backspaceDecided = QTest::qWaitFor(
        [this] {
            return !decisions.isEmpty() && decisions.last().event.keyCode == 51 &&
                   decisions.last().event.eventType == KeyboardEventType::keyUp;
        },
        30000);
    decisions.removeIf([](const Decision& decision) { return decision.event.keyCode == 51; });
    return removed && backspaceDecided;
}
