#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <Models/AcceptedRecordingInput.h>
#include <Models/OverlayPresentation.h>
#include <Models/RecordingContextNotice.h>
#include <Models/RecordingContextNoticeLifecycle.h>
#include <Models/RecordingContextNoticePolicy.h>
#include <chrono>
#include <functional>
#include <optional>

namespace OrvoKeyboardHelper {

class HandsFreeHint;

// The microphone notices of the overlay: the input accepted for each recording, the notice its policy gives
// it, and that notice's phases (entering for one turn, readable for 4 s, exiting) until it goes; a notice
// makes the hands-free hint wait behind it. Main thread.
class RecordingContextNotices final : public QObject {
    Q_OBJECT

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;
    using Present = std::function<void(std::optional<RecordingContextNoticePresentation>)>;

    // `present` puts a notice (or none) on the overlay; `hint` outlives the notices.
    RecordingContextNotices(Present present, HandsFreeHint& hint, Sleep sleep, QObject* parent = nullptr);
    ~RecordingContextNotices() override;

    const std::optional<AcceptedRecordingInput>& acceptedRecordingInput() const {
        return m_acceptedRecordingInput;
    }
    const RecordingContextNoticeLifecycle& lifecycle() const { return m_lifecycle; }
    const std::optional<CommonKit::TaskHandle>& task() const { return m_task; }
    // The desktop's reduce-motion setting.
    void setReduceMotionProvider(std::function<bool()> provider);

    // Takes the input accepted for a recording and shows its microphone notice, if it gets one.
    void publishAcceptedRecordingInput(const AcceptedRecordingInput& input);
    // Removes the notice of `operationID` when it is the one presented.
    void clear(const QUuid& operationID);
    // The recording of `preparationGeneration` left its active state: its input and notice go.
    void recordingDidLeaveActiveState(quint64 preparationGeneration);

private:
    void present(const RecordingContextNotice& notice);
    QCoro::Task<> runPhases(RecordingContextNotice notice, bool reduceMotion,
                            CommonKit::CancellationToken token);

    Present m_present;
    HandsFreeHint& m_hint;
    Sleep m_sleep;
    std::function<bool()> m_reduceMotionProvider;
    std::optional<AcceptedRecordingInput> m_acceptedRecordingInput;
    RecordingContextNoticePolicy m_policy;
    RecordingContextNoticeLifecycle m_lifecycle;
    std::optional<CommonKit::TaskHandle> m_task;
};

} // namespace OrvoKeyboardHelper
