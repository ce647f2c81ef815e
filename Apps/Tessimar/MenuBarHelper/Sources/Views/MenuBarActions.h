#pragma once

#include <CommonKit/CancellationToken.h>
#include <Shared/InterProcess/MainAppLaunchCommand.h>

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>

namespace OrvoKeyboardHelper {

// What the status item, its menu and the popover ask of the rest of the helper. The start-up wiring fills
// the members that lead out of the views; every empty member gets its default when the status item is
// built.
struct MenuBarActions {
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    // Opens or activates the main program at the command's page. Default: the session's.
    std::function<void(const OrvoKeyboard::MainAppLaunchCommand&)> openMainApp;
    // Ends the main program and the helper through the helper's termination path. Required.
    std::function<void()> quit;
    // Copies the last successful transcription to the clipboard; true when it was written and read back
    // intact. Default: the session's copy to the desktop's clipboard.
    std::function<bool()> copyLastSuccessfulTranscription;
    // Default: the desktop's sound settings program, when one is installed.
    std::function<void()> openSoundSettings;
    // Default: a refresh of the platform credential whose outcome is discarded.
    std::function<void()> refreshPlatformToken;
    // Asks whether to quit; default: the QuitConfirmationWindow's question.
    std::function<bool()> confirmQuit;
    // Sets the scheme of the helper's windows before one shows; default: the appearance chosen in the main
    // program (MainProgramAppearance), the desktop's scheme when none is.
    std::function<void()> applyAppearance;
    // The process that owns the main program's bus name; default: looked up on the session bus.
    std::function<std::optional<qint32>()> mainAppProcessIdentifier;
    // Default: the wall clock, in UTC.
    std::function<QDateTime()> now;
    // The wait before the copy button's confirmation ends; default: CommonKit::sleepFor.
    Sleep sleep;
};

} // namespace OrvoKeyboardHelper
