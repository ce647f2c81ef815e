#pragma once

#include "ManualSleeps.h"

#include <TessimarCore/InputAbstraction/InputProcessingResult.h>
#include <TessimarCore/InputAbstraction/KeyboardEventSequenceBuilder.h>
#include <TessimarCore/InputAbstraction/KeyboardInputProcessor.h>
#include <TessimarCore/InputAbstraction/MockKeyboardInputSource.h>

#include <QList>

#include <Services/KeyboardInputCoordinator.h>
#include <memory>

namespace OrvoKeyboardHelper::Testing {

// A keyboard input coordinator fed by a simulated key source through the real processor (default
// shortcuts, 50 ms debounce, 3 s detection lease). The processor's clock moves a second at every event fed
// through `keys`, so no press is ever dropped as a duplicate; detection leases wait until the test ends
// them.
class SimulatedKeyInput {
public:
    SimulatedKeyInput();
    SimulatedKeyInput(const SimulatedKeyInput&) = delete;
    SimulatedKeyInput& operator=(const SimulatedKeyInput&) = delete;

    // Feeds the events of `sequence` one at a time, running what each one queued; their verdicts.
    QList<TessimarCore::InputProcessingResult>
    keys(const TessimarCore::KeyboardEventSequenceBuilder& sequence);
    // Runs what is posted to the event loop.
    static void runQueued();

    std::shared_ptr<TessimarCore::MockKeyboardInputSource> source;
    std::shared_ptr<TessimarCore::KeyboardInputProcessor> processor;
    ManualSleeps sleeps;
    std::unique_ptr<KeyboardInputCoordinator> coordinator;
    TessimarCore::KeyboardInputProcessor::Clock::time_point now;
};

} // namespace OrvoKeyboardHelper::Testing
