#pragma once

#include <Shared/Database/HistoryMaintenance.h>

namespace OrvoKeyboard {

// The history maintenance both programs install before their first store open: the one-time
// audio-metadata recovery and the orphan-audio safety net, each on the thread pool with a context of its
// own.
class HistoryMaintenanceService : public HistoryMaintenance {
public:
    void scheduleAudioMetadataRecovery(std::shared_ptr<ModelContainer> container,
                                       const QString& personalStorePath) override;
    QCoro::Task<> runOrphanAudioSafetyNet(std::shared_ptr<ModelContainer> container,
                                          QString recordingDirectory, QDateTime notAdoptedAfter) override;
};

} // namespace OrvoKeyboard
