#pragma once

#include <TessimarCore/InputAbstraction/KeyboardEventSequenceBuilder.h>
#include <TessimarCore/InputAbstraction/KeyboardInputProcessor.h>
#include <TessimarCore/InputAbstraction/MockKeyboardInputSource.h>

#include <QList>
#include <QStringList>

#include <chrono>
#include <utility>

// A processor driven the way the helper drives it: a simulated input source asks for each verdict, and
// the effects of every dispatched event run afterwards, in order, on the test's thread. The debounce
// clock follows the events' own time stamps.
class ProcessorHarness {
public:
    using Processor = TessimarCore::KeyboardInputProcessor;

    explicit ProcessorHarness(TessimarCore::ShortcutConfiguration configuration =
                                  TessimarCore::ShortcutConfiguration::defaultConfiguration())
        : processor(std::move(configuration), std::chrono::milliseconds(50)) {
        processor.setOnOutputEvent(
            [this](const TessimarCore::KeyboardOutputEvent& event) { outputs.append(event.description()); });
        processor.setQueryIsHandsFreeRecording([this] { return handsFreeRecording; });
        processor.setClock([this] { return now; });
        source.setEventHandler([this](const TessimarCore::KeyboardInputEvent& event) {
            const auto dispatch = processor.processEventForDispatch(event, allowCancel);
            pending.append({event, dispatch});
            return dispatch.result;
        });
    }

    // A sequence that continues the harness's timeline 10 ms after the last event sent.
    TessimarCore::KeyboardEventSequenceBuilder sequence() const {
        return TessimarCore::KeyboardEventSequenceBuilder(cursor);
    }

    // Dispatches the events; with `runEffects` their effects follow at once, one event at a time.
    QList<TessimarCore::InputProcessingResult> send(const QList<TessimarCore::KeyboardInputEvent>& events,
                                                    bool runEffects = true) {
        QList<TessimarCore::InputProcessingResult> verdicts;
        for (const auto& event : events) {
            verdicts.append(source.simulateEvent(event));
            cursor = event.timestamp + TessimarCore::KeyboardEventSequenceBuilder::timeIncrement;
            if (runEffects)
                runPendingEffects();
        }
        return verdicts;
    }

    void runPendingEffects() {
        while (!pending.isEmpty()) {
            const auto [event, dispatch] = pending.takeFirst();
            if (!origin)
                origin = event.timestamp;
            now = Processor::Clock::time_point(
                std::chrono::duration_cast<Processor::Clock::duration>(event.timestamp - *origin));
            processor.processAsyncEffects(event, dispatch);
        }
    }

    QStringList takeOutputs() { return std::exchange(outputs, {}); }

    Processor processor;
    TessimarCore::MockKeyboardInputSource source;
    QList<std::pair<TessimarCore::KeyboardInputEvent, TessimarCore::KeyboardInputDispatch>> pending;
    QStringList outputs;
    bool handsFreeRecording = false;
    bool allowCancel = true;
    Processor::Clock::time_point now;
    std::optional<TessimarCore::KeyboardInputEvent::Clock::time_point> origin;
    TessimarCore::KeyboardInputEvent::Clock::time_point cursor =
        TessimarCore::KeyboardInputEvent::Clock::now();
};
