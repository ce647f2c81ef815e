#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>

namespace OrvoKeyboard {

class ModelContainer;

// The history maintenance the schema migrations start once a run succeeded: the one-time audio-metadata
// recovery and the orphan-audio safety net. The history maintenance subsystem implements it; until it is
// installed, nothing is started.
class HistoryMaintenance {
public:
    virtual ~HistoryMaintenance() = default;

    // Returns at once; keeps its own once-only rule and reports nothing.
    virtual void scheduleAudioMetadataRecovery(std::shared_ptr<ModelContainer> container,
                                               const QString& personalStorePath) = 0;
    // One pass of the safety net on its own context; files modified after `notAdoptedAfter` are left out.
    virtual QCoro::Task<> runOrphanAudioSafetyNet(std::shared_ptr<ModelContainer> container,
                                                  QString recordingDirectory, QDateTime notAdoptedAfter) = 0;
};

} // namespace OrvoKeyboard
