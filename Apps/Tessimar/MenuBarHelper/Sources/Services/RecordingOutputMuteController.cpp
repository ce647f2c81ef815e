#include "RecordingOutputMuteController.h"

#include <TessimarCore/Services/Audio/PulseAudioConnection.h>

#include <Services/UnprotectedRecordingOutputMuteWorker.h>

namespace OrvoKeyboardHelper {

RecordingOutputMuteController::RecordingOutputMuteController(
    std::shared_ptr<RecordingOutputMuteWorker> worker)
    : m_worker(std::move(worker)) {}

std::shared_ptr<RecordingOutputMuteController> RecordingOutputMuteController::makeDefault() {
    return std::make_shared<RecordingOutputMuteController>(
        std::make_shared<UnprotectedRecordingOutputMuteWorker>(TessimarCore::PulseAudioConnection::shared()));
}

} // namespace OrvoKeyboardHelper
