#include <CommonKit/EventLoopResume.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/TessimarCoreConfig.h>

#include <QCoreApplication>
#include <QPointer>

namespace TessimarCore {
namespace {

const CommonKit::LogCategory category{QStringLiteral("HintManager")};

QString text(const char* key) {
    return QCoreApplication::translate("Hints", key);
}

// A key that takes one string argument ends in a space and the argument's placeholder.
QString text(const char* key, const QString& argument) {
    return QCoreApplication::translate("Hints", key).arg(argument);
}

} // namespace

HintManager& HintManager::shared() {
    static HintManager* const instance = new HintManager(TessimarCoreConfig::standardDefaults());
    return *instance;
}

HintManager::HintManager(std::shared_ptr<CommonSettings::UserDefaults> defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_timerStarter([](QTimer& timer) { timer.start(); }) {}

HintManager::~HintManager() = default;

std::unique_ptr<QTimer> HintManager::makeTimer(const char* name, std::chrono::milliseconds interval,
                                               std::function<void(HintManager&)> onFire) {
    auto timer = std::make_unique<QTimer>();
    timer->setObjectName(QLatin1String(name));
    timer->setSingleShot(true);
    timer->setInterval(interval);
    // The work runs as a task of its own on a later turn, and only while the manager exists.
    connect(timer.get(), &QTimer::timeout, this, [manager = QPointer(this), onFire = std::move(onFire)] {
        CommonKit::postToCurrentEventLoop([manager, onFire] {
            if (manager)
                onFire(*manager);
        });
    });
    m_timerStarter(*timer);
    return timer;
}

void HintManager::setActiveHint(std::optional<HintContent> hint) {
    m_activeHint = std::move(hint);
    Q_EMIT activeHintChanged(m_activeHint);
}

void HintManager::showHint(HintContent content) {
    m_dismissTimer.reset();
    const std::chrono::milliseconds hideAfter = content.type.autoHideDuration();
    setActiveHint(std::move(content));
    m_dismissTimer =
        makeTimer("hintDismissTimer", hideAfter, [](HintManager& manager) { manager.hideHint(); });
}

void HintManager::triggerOnboardingReady(const QString& shortcutKey) {
    if (m_defaults->boolValue(onboardingReadyCompletedKey))
        return;
    showHint({HintType::onboardingReady, text("hint.onboarding.ready.title"),
              text("hint.onboarding.ready.description %1", shortcutKey), shortcutKey});
    m_defaults->set(true, onboardingReadyCompletedKey);
    CommonKit::logInfo(QStringLiteral("Showing onboarding ready hint"), category);
}

void HintManager::triggerOnboardingUseVoice(const QString& shortcutKey) {
    if (m_defaults->boolValue(onboardingUseVoiceCompletedKey))
        return;
    showHint({HintType::onboardingUseVoice, text("hint.onboarding.useVoice.title"),
              text("hint.onboarding.useVoice.description %1", shortcutKey), shortcutKey});
    m_defaults->set(true, onboardingUseVoiceCompletedKey);
    CommonKit::logInfo(QStringLiteral("Showing onboarding use voice hint"), category);
}

void HintManager::trackShortPress(const QString& shortcutKey) {
    if (m_defaults->boolValue(onboardingUseVoiceCompletedKey))
        triggerFrequentShortcutHint(shortcutKey);
    else
        triggerOnboardingUseVoice(shortcutKey);
}

void HintManager::triggerFrequentShortcutHint(const QString& shortcutKey) {
    showHint({HintType::frequentShortcut, text("hint.frequentShortcut.title %1", shortcutKey),
              text("hint.frequentShortcut.description %1", shortcutKey), shortcutKey});
    CommonKit::logInfo(QStringLiteral("Showing frequent shortcut hint"), category);
}

void HintManager::startHandsFreeHintTimer(const QString& shortcutKey) {
    m_handsFreeHintTimer.reset();
    m_handsFreeHintTimer =
        makeTimer("handsFreeHintTimer", handsFreeHintDelay,
                  [shortcutKey](HintManager& manager) { manager.triggerSwitchHandsFreeHint(shortcutKey); });
    CommonKit::logDebug(QStringLiteral("Started hands-free hint timer (30s)"), category);
}

void HintManager::triggerSwitchHandsFreeHint(const QString& shortcutKey) {
    // The onboarding and usage hints teach the basics first; they are not interrupted.
    if (m_activeHint && m_activeHint->type.rawValue() < HintType(HintType::switchHandsFree).rawValue())
        return;
    showHint({HintType::switchHandsFree, text("hint.switchHandsFree.title"),
              text("hint.switchHandsFree.description %1", shortcutKey), shortcutKey});
    CommonKit::logInfo(QStringLiteral("Showing switch to hands-free hint"), category);
}

void HintManager::stopHandsFreeHintTimer() {
    m_handsFreeHintTimer.reset();
}

void HintManager::triggerTranslationModeHint(const QString& targetLanguage) {
    showHint({HintType::translationMode, text("hint.translationMode.title %1", targetLanguage), std::nullopt,
              std::nullopt});
    CommonKit::logInfo(QStringLiteral("Showing translation mode hint: ") + targetLanguage, category);
}

void HintManager::hideHintOnRecordingStart() {
    if (m_activeHint) {
        hideHint();
        CommonKit::logDebug(QStringLiteral("Hint hidden on recording start"), category);
    }
    m_handsFreeHintTimer.reset();
}

void HintManager::hideHint() {
    m_dismissTimer.reset();
    setActiveHint(std::nullopt);
}

void HintManager::resetAllHints() {
    m_defaults->removeObject(onboardingReadyCompletedKey);
    m_defaults->removeObject(onboardingUseVoiceCompletedKey);
    hideHint();
    m_handsFreeHintTimer.reset();
    CommonKit::logInfo(QStringLiteral("All hints reset"), category);
}

} // namespace TessimarCore
