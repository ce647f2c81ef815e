#include "RecordingOutputMuteController.h"

#include <Shared/OutputMute/ProtectedRecordingOutputMuteWorker.h>

namespace OrvoKeyboardHelper {

RecordingOutputMuteController::RecordingOutputMuteController(
    std::shared_ptr<RecordingOutputMuteWorker> worker)
    : m_worker(std::move(worker)) {}

std::shared_ptr<RecordingOutputMuteController> RecordingOutputMuteController::makeDefault() {
    return std::make_shared<RecordingOutputMuteController>(ProtectedRecordingOutputMuteWorker::makeDefault());
}

} // namespace OrvoKeyboardHelper
