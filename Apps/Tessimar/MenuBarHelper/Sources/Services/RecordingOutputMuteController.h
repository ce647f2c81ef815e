#pragma once

#include <Shared/OutputMute/RecordingOutputMuteWorker.h>

#include <memory>

namespace OrvoKeyboardHelper {

// The session's one way to its output-mute worker: every recording, the start-up recovery, the
// termination and the popover's recovery actions reach the same worker through it.
class RecordingOutputMuteController {
public:
    explicit RecordingOutputMuteController(std::shared_ptr<RecordingOutputMuteWorker> worker);

    // The worker over the process's audio server connection.
    static std::shared_ptr<RecordingOutputMuteController> makeDefault();

    const std::shared_ptr<RecordingOutputMuteWorker>& worker() const { return m_worker; }

private:
    const std::shared_ptr<RecordingOutputMuteWorker> m_worker;
};

} // namespace OrvoKeyboardHelper
