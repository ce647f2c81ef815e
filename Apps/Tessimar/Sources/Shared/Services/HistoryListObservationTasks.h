#pragma once

#include <CommonKit/TaskLauncher.h>

#include <QMetaObject>
#include <QObject>

#include <optional>

namespace OrvoKeyboard {

// What keeps the history list listening: the store-save subscription, the history-changed subscription
// and the pending coalesced refresh. Cancelling (or destroying the holder) stops all three.
class HistoryListObservationTasks {
public:
    HistoryListObservationTasks() = default;
    HistoryListObservationTasks(const HistoryListObservationTasks&) = delete;
    HistoryListObservationTasks& operator=(const HistoryListObservationTasks&) = delete;
    ~HistoryListObservationTasks() { cancel(); }

    void cancel() {
        QObject::disconnect(modelSave);
        QObject::disconnect(externalChange);
        modelSave = {};
        externalChange = {};
        if (coalescedRefresh)
            coalescedRefresh->cancel();
        coalescedRefresh.reset();
    }

    QMetaObject::Connection modelSave;
    QMetaObject::Connection externalChange;
    std::optional<CommonKit::TaskHandle> coalescedRefresh;
};

} // namespace OrvoKeyboard
