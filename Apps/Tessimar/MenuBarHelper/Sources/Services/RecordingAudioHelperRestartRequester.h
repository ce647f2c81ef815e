#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboardHelper {

// Has the main program replace this helper when its audio capture can no longer be trusted: leaves the
// pending request in the shared settings (which the main program consumes when it starts), tells a
// running main program over the bus, launches the main program when none runs and the request was
// stored, and quits the helper a quarter of a second later through its ordinary termination path.
class RecordingAudioHelperRestartRequester {
public:
    struct Dependencies {
        // The application group's suite; none when it cannot be opened.
        std::shared_ptr<CommonSettings::UserDefaults> sharedDefaults;
        // Sends a notification to the main program; it reaches nobody when none runs.
        std::function<void(const QString& notification)> postToMainApp;
        // Whether a main program owns its bus name.
        std::function<bool()> mainAppIsRunning;
        std::function<std::optional<QUrl>()> findMainApp;
        // The helper's quit, as the application's own termination request.
        std::function<void()> quit;
    };

    static constexpr std::chrono::milliseconds quitDelay{250};

    explicit RecordingAudioHelperRestartRequester(Dependencies dependencies);

    // Whether a main program owns its well-known name on the session bus.
    static bool mainAppOwnsItsBusName();

    // Every call does the whole request; the session makes sure it asks once per process.
    void request();

private:
    bool persistRequest();
    void launchMainApp();

    Dependencies m_dependencies;
};

} // namespace OrvoKeyboardHelper
