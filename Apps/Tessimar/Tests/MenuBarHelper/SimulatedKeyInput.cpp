#include "SimulatedKeyInput.h"

#include <QCoreApplication>

using namespace std::chrono_literals;

namespace OrvoKeyboardHelper::Testing {

SimulatedKeyInput::SimulatedKeyInput()
    : source(std::make_shared<TessimarCore::MockKeyboardInputSource>())
    , processor(std::make_shared<TessimarCore::KeyboardInputProcessor>(
          TessimarCore::ShortcutConfiguration::defaultConfiguration(), 50ms))
    , coordinator(std::make_unique<KeyboardInputCoordinator>(source, processor, 3s, sleeps.sleep())) {
    processor->setClock([this] { return now; });
}

QList<TessimarCore::InputProcessingResult>
SimulatedKeyInput::keys(const TessimarCore::KeyboardEventSequenceBuilder& sequence) {
    QList<TessimarCore::InputProcessingResult> verdicts;
    for (const TessimarCore::KeyboardInputEvent& event : sequence.build()) {
        now += 1s;
        verdicts.append(source->simulateEvent(event));
        runQueued();
    }
    return verdicts;
}

void SimulatedKeyInput::runQueued() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace OrvoKeyboardHelper::Testing
