#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace OrvoKeyboardHelper {

// Remembers the one recording attempt whose start may still act, and owns that start's task. A start comes
// back from many suspensions; it asks here whether its attempt is still the recorded, valid and unfinalized
// one. A finalized record stays as a tombstone, so late calls for it do nothing, until another attempt
// replaces it. Main thread only.
class RecordingStartAttemptController {
public:
    // What a caller needs to tear down an attempt it just invalidated.
    struct Finalization {
        TessimarCore::RecordingAttemptID id;
        bool acceptedLocalCapture = false;
        friend bool operator==(const Finalization&, const Finalization&) = default;
    };
    // The start procedure; it should stop once the token is cancelled.
    using Operation = std::function<QCoro::Task<>(CommonKit::CancellationToken)>;

    // Start tasks run on `context`'s event loop.
    explicit RecordingStartAttemptController(QObject* context);
    RecordingStartAttemptController(const RecordingStartAttemptController&) = delete;
    RecordingStartAttemptController& operator=(const RecordingStartAttemptController&) = delete;

    // Records `id` afresh unless it is already recorded (its flags then stay). Replacing another attempt
    // requires that one to be finalized.
    void prepare(const TessimarCore::RecordingAttemptID& id);
    // Starts `operation` as the attempt's start task and returns its handle; nothing when the attempt is
    // recorded but invalid or finalized. A second install for the same attempt replaces the handle and
    // leaves the earlier task running.
    std::optional<CommonKit::TaskHandle> install(const TessimarCore::RecordingAttemptID& id,
                                                 Operation operation);
    // True once per attempt: for the recorded, valid, unfinalized attempt that has not accepted capture yet.
    bool acceptLocalCapture(const TessimarCore::RecordingAttemptID& id);
    // Marks the recorded valid attempt invalid and cancels its start task (keeping the handle).
    std::optional<Finalization> invalidate(const TessimarCore::RecordingAttemptID& id);
    // Ends the recorded attempt whatever its flags: cancels its task and drops the handle.
    void markFinalized(const TessimarCore::RecordingAttemptID& id);
    std::optional<TessimarCore::RecordingAttemptID> recordedAttemptID() const;
    bool isCurrentAttempt(const TessimarCore::RecordingAttemptID& id) const;
    // Invalidates the recorded attempt when it is another, unfinalized one.
    std::optional<Finalization> invalidateSuperseded(const TessimarCore::RecordingAttemptID& newID);
    // The recorded attempt's start task, while it has one.
    std::optional<CommonKit::TaskHandle> startTask(const TessimarCore::RecordingAttemptID& id) const;

private:
    struct Attempt {
        TessimarCore::RecordingAttemptID id;
        bool isValid = true;
        bool acceptedLocalCapture = false;
        bool isFinalized = false;
        std::optional<CommonKit::TaskHandle> task;
    };
    using Slot = std::optional<Attempt>;

    bool matches(const TessimarCore::RecordingAttemptID& id) const;
    void replaceWithFreshRecord(const TessimarCore::RecordingAttemptID& id);

    QObject* m_context;
    // Shared with the start tasks, which hold it weakly and drop their handle when they end.
    std::shared_ptr<Slot> m_attempt = std::make_shared<Slot>();
};

} // namespace OrvoKeyboardHelper
