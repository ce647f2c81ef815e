#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>

#include <Services/KeyboardInputCoordinator.h>

namespace OrvoKeyboardHelper {

namespace {

// Three counted showings at most; a hint displaced by a notice may come back after the third.
constexpr qint64 maximumHintShowings = 3;
constexpr std::chrono::milliseconds hintLifetime{4000};

} // namespace

bool MenuBarAppState::isEligibleForHandsFreeHint(qint64 highestShownCount) const {
    if (!KeyboardInputCoordinator::shared().configuration().handsFreeEnabled)
        return false;
    if (m_overlay.container != ContainerPhase::recording &&
        m_overlay.container != ContainerPhase::recordingDictating)
        return false;
    const CommonSettings::UserDefaults& defaults = CommonSettings::UserDefaults::standard();
    if (defaults.integer(handsFreeHintShownCountKey) > highestShownCount)
        return false;
    return !defaults.boolValue(hasUsedHandsFreeKey);
}

void MenuBarAppState::showHandsFreeHintIfNeeded() {
    if (!isEligibleForHandsFreeHint(maximumHintShowings - 1))
        return;
    if (!m_overlay.recordingContextNotice) {
        displayHandsFreeHint(CommonSettings::UserDefaults::standard().integer(handsFreeHintShownCountKey),
                             true);
        return;
    }
    // Waits, uncounted, behind the notice on screen.
    setHandsFreeHintPendingBehindRecordingNotice(true);
    setQueuedHandsFreeHintWasAlreadyCounted(false);
}

void MenuBarAppState::displayHandsFreeHint(qint64 shownCount, bool incrementCount) {
    setShowHandsFreeHint(true);
    setHandsFreeHintPendingBehindRecordingNotice(false);
    setQueuedHandsFreeHintWasAlreadyCounted(false);
    if (incrementCount) {
        CommonSettings::UserDefaults::standard().set(shownCount + 1, handsFreeHintShownCountKey);
        CommonKit::LogKit::shared().info(
            QStringLiteral("Showing hands-free hint (%1/%2)").arg(shownCount + 1).arg(maximumHintShowings),
            CommonKit::LogCategory{QStringLiteral("MenuBarState")});
    }
    if (m_handsFreeHintDismissTimer)
        m_handsFreeHintDismissTimer->stop();
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(hintLifetime);
    const QPointer<MenuBarAppState> session = this;
    connect(timer.get(), &QTimer::timeout, this, [session] {
        if (session)
            session->dismissHandsFreeHint();
    });
    timer->start();
    setHandsFreeHintDismissTimer(std::move(timer));
}

void MenuBarAppState::resumeCountedHandsFreeHintIfStillEligible() {
    if (!isEligibleForHandsFreeHint(maximumHintShowings))
        return;
    displayHandsFreeHint(CommonSettings::UserDefaults::standard().integer(handsFreeHintShownCountKey), false);
}

} // namespace OrvoKeyboardHelper
