#pragma once

#include "PulseCaptureSession.h"

#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>

#include <QPointer>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace TessimarCore {

// Thrown into a waiting start by the watchdog.
struct PulseStartTimeoutError {};

// Decides between the worker that starts the stream and the watchdog: whichever comes first answers the
// waiting start (on its own thread's event loop); a start the watchdog gave up on belongs to its worker,
// which then releases the session and completes the receipt itself.
class PulseStartGate {
public:
    struct Outcome {
        std::unique_ptr<PulseCaptureSession> session; // on success
        PulseCaptureSession::Timings timings;
        std::exception_ptr error;
    };

    explicit PulseStartGate(std::shared_ptr<AudioCaptureStopReceipt> receipt);

    // The worker's result; true when the watchdog had already given up (the worker owns `outcome` then).
    bool finish(Outcome& outcome);
    // The watchdog; true when it answered the start.
    bool timeOut();

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<PulseStartGate> gate)
            : m_gate(std::move(gate)) {}
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle);
        Outcome await_resume();

    private:
        std::shared_ptr<PulseStartGate> m_gate;
    };

private:
    void resumeLocked();

    std::mutex m_lock;
    std::shared_ptr<AudioCaptureStopReceipt> m_receipt;
    std::optional<Outcome> m_outcome;
    std::coroutine_handle<> m_waiter;
    QPointer<QObject> m_waiterLoop;
    bool m_answered = false;
    bool m_abandoned = false;
};

} // namespace TessimarCore
