#pragma once

#include <CommonKit/TaskLauncher.h>
#include <Shared/OutputMute/RecordingOutputMuteWorker.h>

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

// Gives back an output that a helper which is gone left muted, while no helper watches the outputs to do
// it: the helper's own output-mute worker, made in this program, runs its start-up pass over the recovery
// journal and keeps watching the outputs it could not settle yet. The journal has one worker at a time,
// so the worker is handed over (dropped) to a helper that comes to watch the outputs, once its pass has
// ended. Nothing is made while the journal holds nothing. Main thread only.
class OrphanedOutputRecovery : public QObject {
    Q_OBJECT

public:
    using Worker = OrvoKeyboardHelper::RecordingOutputMuteWorker;

    struct Collaborators {
        // Default: the helper's worker on a thread of its own, on the default journal.
        std::function<std::shared_ptr<Worker>()> makeWorker;
        // Whether there is nothing to give back; default: the default journal holds nothing (or was
        // never made).
        std::function<bool()> journalHoldsNothing;
    };

    explicit OrphanedOutputRecovery(Collaborators collaborators = {}, QObject* parent = nullptr);
    ~OrphanedOutputRecovery() override;

    // Starts a pass unless one runs or there is nothing to give back.
    void recover();
    bool isRecovering() const { return m_pass.has_value(); }
    // Drops the worker, ending its watch over the outputs, for a helper that takes over; a running pass
    // ends first.
    void handOver();
    bool holdsWorker() const { return m_worker != nullptr; }

Q_SIGNALS:
    // A pass ended, with the status the helper's popover would have offered.
    void recovered(OrvoKeyboardHelper::RecordingOutputRecoveryStatus status);

private:
    QCoro::Task<> pass();

    std::function<std::shared_ptr<Worker>()> m_makeWorker;
    std::function<bool()> m_journalHoldsNothing;
    std::shared_ptr<Worker> m_worker;
    std::optional<CommonKit::TaskHandle> m_pass;
    bool m_handOverAfterPass = false;
};

} // namespace OrvoKeyboard
