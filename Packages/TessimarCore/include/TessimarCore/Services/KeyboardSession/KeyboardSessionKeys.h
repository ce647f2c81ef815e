#pragma once

namespace TessimarCore::KeyboardSessionKeys {

// The keys of the keyboard session store in the application group's defaults suite; each holds one record
// as JSON bytes.
inline constexpr const char* recordingState = "background.recording.state";
inline constexpr const char* captureRequest = "background.capture.request";
inline constexpr const char* stopRequest = "background.stop.request";
inline constexpr const char* captureStartSignal = "background.capture.start.signal";
inline constexpr const char* captureStopSignal = "background.capture.stop.signal";
inline constexpr const char* captureCancelSignal = "background.capture.cancel.signal";
inline constexpr const char* captureSessionState = "background.capture.session.state";
// Legacy homes of the fence records and terminal entries, only ever removed (they live in the outcome file).
inline constexpr const char* startupCancellationFenceLedger = "keyboard.launch.capture.session.fence.v1";
inline constexpr const char* captureSessionTerminalMailbox = "background.capture.session.terminal.mailbox.v1";
inline constexpr const char* orvoEchoSessionState = "orvo.echo.session.state";
inline constexpr const char* orvoEchoControlSignal = "orvo.echo.control.signal";
inline constexpr const char* mainAppPresence = "main.app.presence";

} // namespace TessimarCore::KeyboardSessionKeys
