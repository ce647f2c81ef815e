#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QClipboard>
#include <QGuiApplication>

namespace OrvoKeyboardHelper {

using TessimarCore::AppEvent;
using TessimarCore::AppFatalError;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

void logInterim(const QString& sideEffect) {
    CommonKit::logDebug(QStringLiteral("Side effect not available yet: ") + sideEffect, category);
}

} // namespace

// Interim: nothing was captured, so the stop reports no audio.
QCoro::Task<> MenuBarAppState::stopRecording() {
    logInterim(QStringLiteral("stopRecording"));
    m_stateMachine->send(AppEvent::RecordingStopComplete{.hasAudio = false, .durationMS = 0});
    co_return;
}

// Interim: nothing runs that could be cancelled.
void MenuBarAppState::cancelRecording() {
    logInterim(QStringLiteral("cancelRecording"));
}

// Refinement is started by the stop itself; the machine's own request does nothing.
QCoro::Task<> MenuBarAppState::startRefining(QString text) {
    Q_UNUSED(text);
    co_return;
}

// Interim: no processing state to finish yet.
void MenuBarAppState::processingDidComplete(bool willInsertOutput) {
    Q_UNUSED(willInsertOutput);
    logInterim(QStringLiteral("processingDidComplete"));
}

void MenuBarAppState::copyToClipboard(const QString& text) {
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
}

// Interim: no sounds yet.
void MenuBarAppState::playSoundFeedback(const AppEvent& event) {
    Q_UNUSED(event);
    logInterim(QStringLiteral("playSoundFeedback"));
}

// Interim: the overlay's popups come later.
void MenuBarAppState::showAlert(const QString& message) {
    Q_UNUSED(message);
    logInterim(QStringLiteral("showAlert"));
}

// Interim: the overlay's phases come later.
void MenuBarAppState::showStartingOverlay() {
    logInterim(QStringLiteral("showStartingOverlay"));
}

// Interim: see showStartingOverlay().
void MenuBarAppState::showRecordingOverlay() {
    logInterim(QStringLiteral("showRecordingOverlay"));
}

// Interim: see showStartingOverlay().
void MenuBarAppState::showInfoOverlay() {
    logInterim(QStringLiteral("showInfoOverlay"));
}

// Interim: see showStartingOverlay().
void MenuBarAppState::showFinishingHint() {
    logInterim(QStringLiteral("showFinishingHint"));
}

// Interim: no audio is kept, so the retry fails at once.
QCoro::Task<> MenuBarAppState::retryFromCachedAudio() {
    logInterim(QStringLiteral("retryFromCachedAudio"));
    m_stateMachine->send(AppEvent::TranscriptionFailed{QStringLiteral("No recording to retry")});
    co_return;
}

} // namespace OrvoKeyboardHelper
