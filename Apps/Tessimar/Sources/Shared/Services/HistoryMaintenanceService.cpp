#include <CommonKit/WorkerThread.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/HistoryAudioRecoveryService.h>
#include <Shared/Services/HistoryMaintenanceService.h>
#include <Shared/Services/OrphanAudioSafetyNet.h>

#include <QThreadPool>

namespace OrvoKeyboard {

void HistoryMaintenanceService::scheduleAudioMetadataRecovery(std::shared_ptr<ModelContainer> container,
                                                              const QString& personalStorePath) {
    HistoryAudioRecoveryService::scheduleRunOnce(std::move(container), personalStorePath);
}

QCoro::Task<> HistoryMaintenanceService::runOrphanAudioSafetyNet(std::shared_ptr<ModelContainer> container,
                                                                 QString recordingDirectory,
                                                                 QDateTime notAdoptedAfter) {
    // Only the container crosses to the worker; the pass keeps its context there.
    co_await CommonKit::onWorkerThread(
        *QThreadPool::globalInstance(), [container, recordingDirectory, notAdoptedAfter] {
            ModelContext context(container);
            OrphanAudioSafetyNet::run(context, recordingDirectory, notAdoptedAfter);
        });
}

} // namespace OrvoKeyboard
