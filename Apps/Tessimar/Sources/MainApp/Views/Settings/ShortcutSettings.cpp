#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Settings/ShortcutSettings.h>

namespace OrvoKeyboard {

using TessimarCore::KeyboardShortcut;
using TessimarCore::ShortcutConfiguration;

namespace {

const CommonKit::LogCategory shortcutSettingsLog{QStringLiteral("Settings")};

QString shortcutCapsuleText(const std::optional<KeyboardShortcut>& shortcut) {
    return shortcut ? shortcut->displayString() : QStringLiteral("\u2014");
}

std::optional<KeyboardShortcut> shortcutListEntry(const QList<KeyboardShortcut>& list, qsizetype index) {
    return index < list.size() ? std::optional(list[index]) : std::nullopt;
}

} // namespace

ShortcutSettings::ShortcutSettings(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_suiteName(collaborators.suiteName.isEmpty() ? AppConfig::appGroupId() : collaborators.suiteName)
    , m_channel(collaborators.channel)
    , m_keyDetection(std::move(collaborators.keyDetection))
    , m_recorderSleep(std::move(collaborators.recorderSleep))
    , m_openAccessibilitySettings(std::move(collaborators.openAccessibilitySettings))
    , m_config(ShortcutConfiguration::load(m_suiteName)) {
    for (const Action action : {Action::voiceInput, Action::handsFree, Action::translation})
        for (const Group group : {Group::primary, Group::backup})
            m_recorders.push_back(makeRecorder(action, group));
    m_recorders.push_back(makeRecorder(Action::cancel, Group::primary));
    showConfiguration();
}

ShortcutSettings::~ShortcutSettings() = default;

std::unique_ptr<ShortcutRecorderViewModel> ShortcutSettings::makeRecorder(Action action, Group group) {
    ShortcutRecorderViewModel::Options options;
    options.placeholder = TessimarCore::LocalizedStrings::localized(
        QStringLiteral("onboarding.shortcuts.recorder.placeholder"));
    options.buttonWidth = shortcutColumnWidth;
    options.allowsEscapeBinding = action == Action::cancel;
    // Each capture is checked against the configuration as it stands at that moment.
    options.onValidate = [this, action, group](const KeyboardShortcut& proposed) {
        return ShortcutValidator(m_config).validate(proposed, action, group);
    };
    auto recorder =
        std::make_unique<ShortcutRecorderViewModel>(std::move(options), m_keyDetection, m_recorderSleep);
    ShortcutRecorderViewModel* raw = recorder.get();
    connect(raw, &ShortcutRecorderViewModel::shortcutChanged, this,
            [this, action, group, raw] { recorded(action, group, *raw); });
    return recorder;
}

void ShortcutSettings::recorded(Action action, Group group, const ShortcutRecorderViewModel& recorder) {
    if (action == Action::cancel)
        setCancelShortcut(recorder.shortcut());
    else if (group == Group::primary)
        setPrimaryShortcut(action, recorder.shortcut());
    else
        setBackupShortcut(action, recorder.shortcut());
}

void ShortcutSettings::showConfiguration() {
    std::size_t index = 0;
    for (const Action action : {Action::voiceInput, Action::handsFree, Action::translation}) {
        m_recorders[index++]->setShortcut(primaryShortcut(action));
        m_recorders[index++]->setShortcut(backupShortcut(action));
    }
    m_recorders[index]->setShortcut(cancelShortcut());
    Q_EMIT changed();
}

QList<KeyboardShortcut>& ShortcutSettings::list(Action action) {
    // The cancel key is no list of its own to edit: callers handle it before they get here.
    switch (action) {
    case Action::voiceInput:
        return m_config.primaryModifiers;
    case Action::handsFree:
        return m_config.handsFreeToggle;
    case Action::translation:
    case Action::cancel:
        break;
    }
    return m_config.translationToggle;
}

const QList<KeyboardShortcut>& ShortcutSettings::list(Action action) const {
    return const_cast<ShortcutSettings*>(this)->list(action);
}

bool* ShortcutSettings::flag(Action action) {
    switch (action) {
    case Action::voiceInput:
        return &m_voiceInputShortcutEnabled;
    case Action::handsFree:
        return &m_handsFreeShortcutEnabled;
    case Action::translation:
        return &m_translationShortcutEnabled;
    case Action::cancel:
        break;
    }
    return nullptr;
}

bool ShortcutSettings::effectiveVoiceEditShortcutEnabled() const {
    return m_voiceInputShortcutEnabled && m_voiceEditShortcutEnabled;
}

QString ShortcutSettings::voiceEditPrimaryText() const {
    return shortcutCapsuleText(shortcutListEntry(m_config.primaryModifiers, 0));
}

QString ShortcutSettings::voiceEditBackupText() const {
    return shortcutCapsuleText(shortcutListEntry(m_config.primaryModifiers, 1));
}

void ShortcutSettings::loadShortcutConfiguration() {
    m_config = ShortcutConfiguration::load(m_suiteName);
    m_enableBackupShortcuts = m_config.enableBackupShortcuts;
    m_voiceInputShortcutEnabled = m_config.voiceInputEnabled;
    m_handsFreeShortcutEnabled = m_config.handsFreeEnabled;
    m_translationShortcutEnabled = m_config.translationEnabled;
    m_voiceEditShortcutEnabled = m_config.voiceEditEnabled;
    m_shortcutToggleError.reset();
    m_isInitialLoad = false;
    showConfiguration();
}

void ShortcutSettings::saveShortcutConfiguration() {
    m_config.enableBackupShortcuts = m_enableBackupShortcuts;
    m_config.voiceInputEnabled = m_voiceInputShortcutEnabled;
    m_config.handsFreeEnabled = m_handsFreeShortcutEnabled;
    m_config.translationEnabled = m_translationShortcutEnabled;
    m_config.voiceEditEnabled = m_voiceEditShortcutEnabled;
    m_config.save(m_suiteName);
    CommonKit::logInfo(QStringLiteral("Shortcut configuration saved"), shortcutSettingsLog);
    if (m_channel)
        m_channel->post(AppConfig::commandNotification(), reloadCommand);
    showConfiguration();
}

void ShortcutSettings::setHelperAccessibilityGranted(std::optional<bool> granted) {
    if (granted == m_helperAccessibilityGranted)
        return;
    m_helperAccessibilityGranted = granted;
    Q_EMIT changed();
}

void ShortcutSettings::setError(std::optional<QString> error) {
    m_shortcutToggleError = std::move(error);
}

void ShortcutSettings::switchChanged() {
    if (m_isInitialLoad)
        Q_EMIT changed();
    else
        saveShortcutConfiguration();
}

void ShortcutSettings::setShortcutEnabled(Action action, bool enabled) {
    if (enabled) {
        if (std::optional<QString> error = shortcutEnablementValidationError(action)) {
            setError(std::move(error));
            // The switch goes back off.
            Q_EMIT changed();
            return;
        }
    }
    setError(std::nullopt);
    bool* value = flag(action);
    if (!value || *value == enabled) {
        Q_EMIT changed();
        return;
    }
    *value = enabled;
    switchChanged();
}

void ShortcutSettings::setShortcutEnabled(const QString& action, bool enabled) {
    if (action == QLatin1String("voiceInput"))
        setShortcutEnabled(Action::voiceInput, enabled);
    else if (action == QLatin1String("handsFree"))
        setShortcutEnabled(Action::handsFree, enabled);
    else if (action == QLatin1String("translation"))
        setShortcutEnabled(Action::translation, enabled);
}

std::optional<QString> ShortcutSettings::shortcutEnablementValidationError(Action action) const {
    ShortcutConfiguration candidate = m_config;
    candidate.voiceInputEnabled = m_voiceInputShortcutEnabled || action == Action::voiceInput;
    candidate.handsFreeEnabled = m_handsFreeShortcutEnabled || action == Action::handsFree;
    candidate.translationEnabled = m_translationShortcutEnabled || action == Action::translation;
    const QList<KeyboardShortcut> shortcuts = action == Action::cancel       ? candidate.cancelKey()
                                              : action == Action::voiceInput ? candidate.primaryModifiers
                                              : action == Action::handsFree  ? candidate.handsFreeToggle
                                                                             : candidate.translationToggle;
    const ShortcutValidator validator(candidate);
    if (!shortcuts.isEmpty()) {
        const ShortcutValidationResult result = validator.validate(shortcuts[0], action, Group::primary);
        if (result.hasErrors())
            return result.errors.first();
    }
    if (m_enableBackupShortcuts && shortcuts.size() >= 2) {
        const ShortcutValidationResult result = validator.validate(shortcuts[1], action, Group::backup);
        if (result.hasErrors())
            return result.errors.first();
    }
    return std::nullopt;
}

std::optional<KeyboardShortcut> ShortcutSettings::primaryShortcut(Action action) const {
    return action == Action::cancel ? std::optional(cancelShortcut()) : shortcutListEntry(list(action), 0);
}

std::optional<KeyboardShortcut> ShortcutSettings::backupShortcut(Action action) const {
    return action == Action::cancel ? std::nullopt : shortcutListEntry(list(action), 1);
}

void ShortcutSettings::setPrimaryShortcut(Action action, const std::optional<KeyboardShortcut>& shortcut) {
    if (action == Action::cancel)
        return setCancelShortcut(shortcut);
    setError(std::nullopt);
    QList<KeyboardShortcut>& shortcuts = list(action);
    if (!shortcut)
        shortcuts = {KeyboardShortcut::fn()};
    else if (shortcuts.isEmpty())
        shortcuts = {*shortcut};
    else
        shortcuts[0] = *shortcut;
    saveShortcutConfiguration();
}

void ShortcutSettings::setBackupShortcut(Action action, const std::optional<KeyboardShortcut>& shortcut) {
    if (action == Action::cancel)
        return;
    setError(std::nullopt);
    QList<KeyboardShortcut>& shortcuts = list(action);
    while (shortcuts.size() < 2)
        shortcuts.append(KeyboardShortcut::ctrlOption());
    shortcuts[1] = shortcut.value_or(KeyboardShortcut::ctrlOption());
    saveShortcutConfiguration();
}

KeyboardShortcut ShortcutSettings::cancelShortcut() const {
    return shortcutListEntry(m_config.cancelKey(), 0).value_or(KeyboardShortcut::escape());
}

void ShortcutSettings::setCancelShortcut(const std::optional<KeyboardShortcut>& shortcut) {
    if (!shortcut)
        return;
    setError(std::nullopt);
    m_config.setCancelKey({*shortcut});
    saveShortcutConfiguration();
}

void ShortcutSettings::setVoiceEditShortcutEnabled(bool enabled) {
    if (enabled == m_voiceEditShortcutEnabled)
        return;
    m_voiceEditShortcutEnabled = enabled;
    switchChanged();
}

void ShortcutSettings::setEnableBackupShortcuts(bool enabled) {
    ShortcutConfiguration candidate = m_config;
    candidate.enableBackupShortcuts = enabled;
    const ShortcutValidationResult result =
        ShortcutValidator(candidate).validate(cancelShortcut(), Action::cancel, Group::primary);
    if (enabled && result.hasErrors()) {
        setError(result.message());
        Q_EMIT changed();
        return;
    }
    setError(std::nullopt);
    if (enabled == m_enableBackupShortcuts) {
        Q_EMIT changed();
        return;
    }
    m_enableBackupShortcuts = enabled;
    switchChanged();
}

void ShortcutSettings::setMiddleMouseHandsFreeEnabled(bool enabled) {
    if (!m_handsFreeShortcutEnabled || enabled == m_config.middleMouseHandsFreeEnabled) {
        Q_EMIT changed();
        return;
    }
    m_config.middleMouseHandsFreeEnabled = enabled;
    saveShortcutConfiguration();
}

void ShortcutSettings::requestResetShortcuts() {
    m_showResetShortcutsAlert = true;
    Q_EMIT changed();
}

void ShortcutSettings::cancelResetShortcuts() {
    m_showResetShortcutsAlert = false;
    Q_EMIT changed();
}

void ShortcutSettings::resetShortcutsToDefaults() {
    m_showResetShortcutsAlert = false;
    m_config = ShortcutConfiguration::defaultConfiguration();
    m_enableBackupShortcuts = m_config.enableBackupShortcuts;
    m_voiceInputShortcutEnabled = m_config.voiceInputEnabled;
    m_handsFreeShortcutEnabled = m_config.handsFreeEnabled;
    m_translationShortcutEnabled = m_config.translationEnabled;
    m_voiceEditShortcutEnabled = m_config.voiceEditEnabled;
    m_shortcutToggleError.reset();
    CommonKit::logInfo(QStringLiteral("Shortcuts reset to defaults"), shortcutSettingsLog);
    saveShortcutConfiguration();
}

void ShortcutSettings::openAccessibilitySettings() {
    if (m_openAccessibilitySettings)
        m_openAccessibilitySettings();
}

} // namespace OrvoKeyboard
