#include <CommonKit/AssignOnChange.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <QPointer>

#include <Overlay/HandsFreeHint.h>
#include <Services/KeyboardInputCoordinator.h>
#include <chrono>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory handsFreeHintLog{QStringLiteral("MenuBarState")};

// Three counted showings at most; a hint displaced by a notice may come back after the third.
constexpr qint64 maximumShowings = 3;
constexpr std::chrono::milliseconds lifetime{4000};

} // namespace

QString HandsFreeHint::shortcutLabel(const TessimarCore::ShortcutConfiguration& configuration) {
    return (configuration.handsFreeToggle.isEmpty() ? TessimarCore::KeyboardShortcut::fnSpace()
                                                    : configuration.handsFreeToggle.first())
        .displayString();
}

HandsFreeHint::HandsFreeHint(const OverlayPresentation& overlay, std::function<void()> layoutChanged,
                             QObject* parent)
    : QObject(parent)
    , m_overlay(overlay)
    , m_layoutChanged(std::move(layoutChanged)) {}

void HandsFreeHint::setShown(bool value) {
    if (CommonKit::assignOnChange(this, m_shown, value, &HandsFreeHint::shownChanged) && m_layoutChanged)
        m_layoutChanged();
}

bool HandsFreeHint::isEligible(qint64 highestShownCount) const {
    if (!KeyboardInputCoordinator::shared().configuration().handsFreeEnabled)
        return false;
    if (m_overlay.container != ContainerPhase::recording &&
        m_overlay.container != ContainerPhase::recordingDictating)
        return false;
    const CommonSettings::UserDefaults& defaults = CommonSettings::UserDefaults::standard();
    if (defaults.integer(shownCountKey) > highestShownCount)
        return false;
    return !defaults.boolValue(hasUsedHandsFreeKey);
}

void HandsFreeHint::showIfNeeded() {
    if (!isEligible(maximumShowings - 1))
        return;
    if (!m_overlay.recordingContextNotice) {
        display(CommonSettings::UserDefaults::standard().integer(shownCountKey), true);
        return;
    }
    // Waits, uncounted, behind the notice on screen.
    m_pendingBehindNotice = true;
    m_queuedWasAlreadyCounted = false;
}

void HandsFreeHint::display(qint64 shownCount, bool incrementCount) {
    setShown(true);
    forgetQueued();
    if (incrementCount) {
        CommonSettings::UserDefaults::standard().set(shownCount + 1, shownCountKey);
        CommonKit::LogKit::shared().info(
            QStringLiteral("Showing hands-free hint (%1/%2)").arg(shownCount + 1).arg(maximumShowings),
            handsFreeHintLog);
    }
    if (m_dismissTimer)
        m_dismissTimer->stop();
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(lifetime);
    const QPointer<HandsFreeHint> hint = this;
    connect(timer.get(), &QTimer::timeout, this, [hint] {
        if (hint)
            hint->dismiss();
    });
    timer->start();
    m_dismissTimer = std::move(timer);
}

void HandsFreeHint::stopDismissTimer() {
    if (m_dismissTimer)
        m_dismissTimer->stop();
    m_dismissTimer = nullptr;
}

void HandsFreeHint::dismiss() {
    stopDismissTimer();
    setShown(false);
    forgetQueued();
}

void HandsFreeHint::forgetQueued() {
    m_pendingBehindNotice = false;
    m_queuedWasAlreadyCounted = false;
}

void HandsFreeHint::stepAsideForNotice() {
    if (!m_shown)
        return;
    // It comes back, uncounted, once the notice has gone.
    stopDismissTimer();
    setShown(false);
    m_pendingBehindNotice = true;
    m_queuedWasAlreadyCounted = true;
}

void HandsFreeHint::noticeDidClear() {
    if (!m_pendingBehindNotice)
        return;
    const bool counted = m_queuedWasAlreadyCounted;
    forgetQueued();
    if (!counted) {
        showIfNeeded();
        return;
    }
    if (isEligible(maximumShowings))
        display(CommonSettings::UserDefaults::standard().integer(shownCountKey), false);
}

} // namespace OrvoKeyboardHelper
