#include <CommonKit/EventLoopResume.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/TessimarCoreConfig.h>

#include <QPointer>

namespace TessimarCore {
namespace {

const CommonKit::LogCategory hintManagerLog{QStringLiteral("HintManager")};

// A hint's texts in the current language, resolved as it is created; `argument` fills the keys that
// take one (the shortcut's label, or the translation's target language).
HintContent content(HintType type, const QString& argument, std::optional<QString> shortcutKey) {
    const std::optional<QString> descriptionKey = type.descriptionKey();
    return {type, LocalizedStrings::localized(type.titleKey(), {argument}),
            descriptionKey ? std::optional(LocalizedStrings::localized(*descriptionKey, {argument}))
                           : std::nullopt,
            std::move(shortcutKey)};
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
    showHint(content(HintType::onboardingReady, shortcutKey, shortcutKey));
    m_defaults->set(true, onboardingReadyCompletedKey);
    CommonKit::logInfo(QStringLiteral("Showing onboarding ready hint"), hintManagerLog);
}

void HintManager::triggerOnboardingUseVoice(const QString& shortcutKey) {
    if (m_defaults->boolValue(onboardingUseVoiceCompletedKey))
        return;
    showHint(content(HintType::onboardingUseVoice, shortcutKey, shortcutKey));
    m_defaults->set(true, onboardingUseVoiceCompletedKey);
    CommonKit::logInfo(QStringLiteral("Showing onboarding use voice hint"), hintManagerLog);
}

void HintManager::trackShortPress(const QString& shortcutKey) {
    if (m_defaults->boolValue(onboardingUseVoiceCompletedKey))
        triggerFrequentShortcutHint(shortcutKey);
    else
        triggerOnboardingUseVoice(shortcutKey);
}

void HintManager::triggerFrequentShortcutHint(const QString& shortcutKey) {
    showHint(content(HintType::frequentShortcut, shortcutKey, shortcutKey));
    CommonKit::logInfo(QStringLiteral("Showing frequent shortcut hint"), hintManagerLog);
}

void HintManager::startHandsFreeHintTimer(const QString& shortcutKey) {
    m_handsFreeHintTimer.reset();
    m_handsFreeHintTimer =
        makeTimer("handsFreeHintTimer", handsFreeHintDelay,
                  [shortcutKey](HintManager& manager) { manager.triggerSwitchHandsFreeHint(shortcutKey); });
    CommonKit::logDebug(QStringLiteral("Started hands-free hint timer (30s)"), hintManagerLog);
}

void HintManager::triggerSwitchHandsFreeHint(const QString& shortcutKey) {
    // The onboarding and usage hints teach the basics first; they are not interrupted.
    if (m_activeHint && m_activeHint->type.rawValue() < HintType(HintType::switchHandsFree).rawValue())
        return;
    showHint(content(HintType::switchHandsFree, shortcutKey, shortcutKey));
    CommonKit::logInfo(QStringLiteral("Showing switch to hands-free hint"), hintManagerLog);
}

void HintManager::stopHandsFreeHintTimer() {
    m_handsFreeHintTimer.reset();
}

void HintManager::triggerTranslationModeHint(const QString& targetLanguage) {
    showHint(content(HintType::translationMode, targetLanguage, std::nullopt));
    CommonKit::logInfo(QStringLiteral("Showing translation mode hint: ") + targetLanguage, hintManagerLog);
}

void HintManager::hideHintOnRecordingStart() {
    if (m_activeHint) {
        hideHint();
        CommonKit::logDebug(QStringLiteral("Hint hidden on recording start"), hintManagerLog);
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
    CommonKit::logInfo(QStringLiteral("All hints reset"), hintManagerLog);
}

} // namespace TessimarCore
