#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace TessimarCore {

// A process-wide hook that times the steps of a recording's stop sequence. The helper installs one at
// start-up (every event becomes a crash-report breadcrumb); without a hook nothing is timed.
class RecordingStopDiagnostics {
public:
    enum class Phase {
        captureStop,
        epochInvalidation,
        spectralStop,
        audioUnitStop,
        audioUnitUninitialize,
        audioUnitDispose,
        audioConverterDispose,
        pcmDrain,
        streamFinish,
        streamingWait,
        reconciliation,
        historySetup,
        historyWrite,
        historyProbe,
        historyPersistence,
    };
    enum class Boundary { begin, end };

    struct Event {
        Phase phase = Phase::captureStop;
        Boundary boundary = Boundary::begin;
        // Absent on begin; on end, milliseconds since the matching begin.
        std::optional<double> elapsedMilliseconds;

        friend bool operator==(const Event&, const Event&) = default;
    };

    using Handler = std::function<void(const Event&)>;

    // Safe from any thread; the handler is called on whatever thread runs the timed step.
    static void setOnEvent(Handler handler);
    static std::shared_ptr<const Handler> onEvent();

    static QString rawValue(Phase phase);
    static QString rawValue(Boundary boundary);
    static std::optional<Phase> phaseFromRawValue(const QString& rawValue);

    // Runs `step`, bracketed by begin and end events when a hook is installed at the start. The end is
    // reported even when the step throws. Without a hook no clock is read.
    template <typename Step>
    static decltype(auto) measure(Phase phase, Step&& step) {
        const std::shared_ptr<const Handler> hook = onEvent();
        if (!hook)
            return std::forward<Step>(step)();
        const EndReporter end(hook, phase);
        return std::forward<Step>(step)();
    }

    // Monotonic time in nanoseconds, the clock every elapsed time is measured with.
    static quint64 uptimeNanoseconds();

private:
    class EndReporter {
    public:
        EndReporter(std::shared_ptr<const Handler> hook, Phase phase);
        EndReporter(const EndReporter&) = delete;
        EndReporter& operator=(const EndReporter&) = delete;
        ~EndReporter();

    private:
        std::shared_ptr<const Handler> m_hook;
        Phase m_phase;
        quint64 m_start;
    };
};

} // namespace TessimarCore
