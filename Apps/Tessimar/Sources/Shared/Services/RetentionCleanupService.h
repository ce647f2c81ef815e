#pragma once

#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/UserDefaults.h>

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace OrvoKeyboard {

class ModelContext;
class StatsService;

// Deletes the history records older than the retention option the user chose ("OrvoKeyboard.History.
// RetentionPeriod": "1d", "1w", "1m" or "forever"; missing or unknown keeps everything), with their
// recordings and their share of the counters, through the statistics service. The main window runs it when
// its content first shows and whenever the program becomes active; the helper never does. The scan runs on
// the thread pool (RetentionScanActor); the deletion waits until the statistics service has no lifetime
// preparation or maintenance in flight, then deletes only the scanned records that are still expired under
// the option as it stands by then. One clean-up at a time per process: a call while one runs gets its
// handle. Failures are logged, never shown. Main thread only.
class RetentionCleanupService {
public:
    RetentionCleanupService() = delete;

    // The running clean-up's handle, or a new one; nothing when the option keeps records forever.
    static std::optional<CommonKit::TaskHandle>
    cleanupExpired(std::shared_ptr<ModelContext> modelContext, QDateTime now, StatsService& stats,
                   std::shared_ptr<CommonSettings::UserDefaults> retentionDefaults);

    // The retention option's age limit in seconds under the stored value; nothing keeps records forever.
    static std::optional<double> retentionInterval(const CommonSettings::UserDefaults& defaults);
};

} // namespace OrvoKeyboard
