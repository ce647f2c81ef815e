#pragma once

#include "CoordinatorRecorder.h"
#include "TestWindowProcess.h"

#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/XTestInput.h>

#include <QObject>

#include <Platform/X11/X11EventTapInputSource.h>
#include <Services/KeyboardInputCoordinator.h>
#include <memory>

// The helper's key path on the test program's own X display: the real X11 event tap, processor and
// coordinator, with a recorder on the coordinator and XTest as the user. The processor's debounce clock
// moves a second on every reading, so no press counts as a duplicate whatever the machine's load.
class X11TapHarness {
public:
    struct Decision {
        TessimarCore::KeyboardInputEvent event;
        TessimarCore::InputProcessingResult verdict;
    };

    X11TapHarness();
    X11TapHarness(const X11TapHarness&) = delete;
    X11TapHarness& operator=(const X11TapHarness&) = delete;
    ~X11TapHarness();

    // The tap runs and its grabs are in place.
    bool isReady() const;
    // Applies the configuration and waits until the tap's grabs follow it.
    bool configure(const TessimarCore::ShortcutConfiguration& configuration);
    bool setCancelTarget(bool exists);
    bool grabsApplied() const;
    // Taps the full stop and waits until the tap decided it and its effects ran on the main thread, and
    // (with a window) until the window's field shows it; then removes it from the field. Whatever was
    // sent before has then been seen everywhere.
    bool settle(TestWindowProcess* window = nullptr);

    // Plays a key script with XTest: "press Control_R", "tap space", "release Control_R" (X keysym names).
    void play(const QStringList& steps);

    // The decisions of the tap whose deferred effects have run, in order.
    QList<Decision> takeDecisions() { return std::exchange(decisions, {}); }

    TestSupport::PrivateXDisplay& display;
    TestSupport::XTestInput user;
    // Receives the decisions on the main thread; outlives the tap.
    QObject context;
    std::shared_ptr<OrvoKeyboardHelper::X11EventTapInputSource> source;
    std::shared_ptr<TessimarCore::KeyboardInputProcessor> processor;
    std::unique_ptr<OrvoKeyboardHelper::KeyboardInputCoordinator> coordinator;
    std::unique_ptr<CoordinatorRecorder> recorder;
    QList<Decision> decisions;
};
