#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

} // namespace

// Interim until error presentation lands: the error state is only logged.
void MenuBarAppState::handleRecoverableError(const TessimarCore::RecoverableError& error,
                                             const TessimarCore::AppState& previousState) {
    Q_UNUSED(previousState);
    CommonKit::logDebug(
        QStringLiteral("Recoverable error not presented yet: ") + TessimarCore::caseName(error), category);
}

// Interim: see handleRecoverableError().
void MenuBarAppState::handleFatalError(const TessimarCore::AppFatalError& error) {
    Q_UNUSED(error);
    CommonKit::logDebug(QStringLiteral("Fatal error not presented yet"), category);
}

// Interim until cancelled recordings can be retried: only the offer's flags exist so far.
void MenuBarAppState::clearCancelledRecordingRetryState() {
    setCancelledRecordingRetryPending(false);
    setCancelledRecordingRetryRequested(false);
    setCancelledRecordingRetryID(std::nullopt);
    setPreserveCancelledRecordingRetryAcrossNextReset(false);
}

} // namespace OrvoKeyboardHelper
