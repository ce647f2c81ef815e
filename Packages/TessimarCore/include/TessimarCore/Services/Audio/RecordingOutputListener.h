#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace TessimarCore {

// A registered interest in output changes; unregistered by cancel() or when the last owner lets go.
class RecordingOutputListener {
public:
    explicit RecordingOutputListener(std::function<void()> onCancel)
        : m_onCancel(std::move(onCancel)) {}
    RecordingOutputListener(const RecordingOutputListener&) = delete;
    RecordingOutputListener& operator=(const RecordingOutputListener&) = delete;
    ~RecordingOutputListener() { cancel(); }

    // Idempotent; may run on any thread.
    void cancel() {
        if (auto onCancel = std::exchange(m_onCancel, nullptr))
            onCancel();
    }

private:
    std::function<void()> m_onCancel;
};

using RecordingOutputListenerHandle = std::shared_ptr<RecordingOutputListener>;

} // namespace TessimarCore
