#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QQmlEngine>

#include <MainApp/Views/Onboarding/Steps/ShortcutStepModel.h>
#include <algorithm>

namespace OrvoKeyboard {

using TessimarCore::KeyboardShortcut;
using TessimarCore::ShortcutConfiguration;

ShortcutStepModel::ShortcutStepModel(const ShortcutStepParameters& parameters, Collaborators collaborators,
                                     QObject* parent)
    : QObject(parent)
    , m_parameters(parameters)
    , m_mode(collaborators.mode.value_or(AppRuntime::mode()))
    , m_suiteName(collaborators.suiteName.isEmpty() ? AppConfig::appGroupId() : collaborators.suiteName)
    , m_channel(collaborators.channel)
    , m_shortcutConfig(ShortcutConfiguration::load(m_suiteName))
    , m_keyDetection(std::make_unique<KeyDetectionClient>(collaborators.keyDetection)) {
    const ShortcutValidator::Action action = m_parameters.action;
    ShortcutRecorderViewModel::Options options{
        TessimarCore::LocalizedStrings::localized(
            QStringLiteral("onboarding.shortcuts.recorder.placeholder")),
        std::nullopt, false,
        // Validated against the configuration as it stands, which holds an earlier recording of this step.
        [this, action](const KeyboardShortcut& shortcut) {
            return ShortcutValidator(m_shortcutConfig)
                .validate(shortcut, action, ShortcutValidator::Group::primary);
        }};
    m_recorder = std::make_unique<ShortcutRecorderViewModel>(std::move(options), collaborators.keyDetection,
                                                             collaborators.recorderSleep);
    QQmlEngine::setObjectOwnership(m_recorder.get(), QQmlEngine::CppOwnership);
    connect(m_recorder.get(), &ShortcutRecorderViewModel::shortcutChanged, this,
            &ShortcutStepModel::recorded);
    m_keyDetection->onModifierStateChanged = [this](const QString& state) { handleModifierState(state); };
}

ShortcutStepModel::~ShortcutStepModel() = default;

QString ShortcutStepModel::customShortcutText() const {
    return m_customShortcut ? m_customShortcut->displayString() : QString();
}

QStringList ShortcutStepModel::keyCaps() const {
    QStringList caps;
    for (const QString& name : m_parameters.defaultShortcut.keyCapLabels()) {
        if (!caps.isEmpty())
            caps.append(QStringLiteral("+"));
        caps.append(name);
    }
    return caps;
}

QVariantMap ShortcutStepModel::textKeys() const {
    return {{QStringLiteral("title"), m_parameters.titleKey},
            {QStringLiteral("description"), m_parameters.descriptionKey},
            {QStringLiteral("detected"), m_parameters.detectedKey},
            {QStringLiteral("tryPress"), m_parameters.tryPressKey},
            {QStringLiteral("defaultKey"), m_parameters.defaultKeyKey},
            {QStringLiteral("customizeHint"), m_parameters.customizeHintKey},
            {QStringLiteral("customizePanelTitle"), m_parameters.customizePanelTitleKey},
            {QStringLiteral("customizePanelDescription"), m_parameters.customizePanelDescriptionKey},
            {QStringLiteral("customSet"), m_parameters.customSetKey}};
}

void ShortcutStepModel::appeared() {
    setupKeyMonitoring();
}

void ShortcutStepModel::disappeared() {
    teardownKeyMonitoring();
}

void ShortcutStepModel::setShowCustomize(bool show) {
    if (show == m_showCustomize)
        return;
    m_showCustomize = show;
    Q_EMIT changed();
    if (show)
        teardownKeyMonitoring();
    else
        setupKeyMonitoring();
}

void ShortcutStepModel::setupKeyMonitoring() {
    m_keyDetection->onModifierStateChanged = [this](const QString& state) { handleModifierState(state); };
    if (m_mode != AppRuntime::Mode::preview)
        m_keyDetection->start(KeyDetectionClient::Mode::modifierOnly);
    CommonKit::logInfo(m_parameters.setupLogLine, m_parameters.category);
}

void ShortcutStepModel::teardownKeyMonitoring() {
    if (m_mode != AppRuntime::Mode::preview && m_keyDetection->isActive())
        m_keyDetection->stop(true);
    CommonKit::logInfo(QStringLiteral("Key detection teardown"), m_parameters.category);
}

void ShortcutStepModel::handleModifierState(const QString& state) {
    const bool pressed = state.endsWith(QLatin1String(":pressed"));
    const bool accepted =
        std::any_of(m_parameters.acceptedPrefixes.cbegin(), m_parameters.acceptedPrefixes.cend(),
                    [&state](const QString& prefix) { return state.startsWith(prefix); });
    if (!accepted)
        return;
    const bool verifies = pressed && !m_hasVerifiedShortcut;
    if (pressed == m_isShortcutPressed && !verifies)
        return;
    m_isShortcutPressed = pressed;
    if (verifies) {
        m_hasVerifiedShortcut = true;
        CommonKit::logInfo(m_parameters.verifiedLogLine, m_parameters.category);
    }
    Q_EMIT changed();
}

void ShortcutStepModel::recorded() {
    const std::optional<KeyboardShortcut>& shortcut = m_recorder->shortcut();
    if (!shortcut || shortcut == m_customShortcut)
        return;
    m_customShortcut = shortcut;
    Q_EMIT changed();
    saveCustomShortcut(*shortcut);
}

void ShortcutStepModel::saveCustomShortcut(const KeyboardShortcut& shortcut) {
    // Only the one entry changes: the rest is the store's, as it stands now.
    ShortcutConfiguration stored = ShortcutConfiguration::load(m_suiteName);
    QList<KeyboardShortcut>& list = stored.*m_parameters.list;
    if (list.isEmpty())
        list = {shortcut};
    else
        list[0] = shortcut;
    stored.save(m_suiteName);
    m_shortcutConfig = stored;
    if (m_channel)
        m_channel->post(AppConfig::commandNotification(), reloadCommand);
    CommonKit::logInfo(m_parameters.savedLogLine + shortcut.displayString(), m_parameters.category);
}

} // namespace OrvoKeyboard
