#include <CommonKit/DecodingError.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/TessimarCoreConfig.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <utility>

namespace TessimarCore {
namespace {

const CommonKit::LogCategory shortcutConfigurationLog{QStringLiteral("ShortcutConfig")};

QString renderList(const QList<KeyboardShortcut>& shortcuts) {
    QStringList parts;
    for (const KeyboardShortcut& shortcut : shortcuts) {
        parts.append(QStringLiteral("keyCode=") +
                     (shortcut.keyCode ? QString::number(*shortcut.keyCode) : QStringLiteral("nil")) +
                     QStringLiteral(" modifiers=") + QString::number(shortcut.requiredModifiers.rawValue));
    }
    return parts.join(QStringLiteral(", "));
}

QString truth(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QJsonArray encodeList(const QList<KeyboardShortcut>& shortcuts) {
    QJsonArray array;
    for (const KeyboardShortcut& shortcut : shortcuts)
        array.append(shortcut.toJson());
    return array;
}

std::optional<QList<KeyboardShortcut>> decodeList(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        throw CommonKit::DecodingError(
            QStringLiteral("ShortcutConfiguration: \"%1\" is not an array").arg(key));
    QList<KeyboardShortcut> shortcuts;
    for (const QJsonValue& element : value.toArray())
        shortcuts.append(KeyboardShortcut::fromJson(element));
    return shortcuts;
}

bool decodeBool(const QJsonObject& json, const QString& key, bool fallback) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isBool())
        throw CommonKit::DecodingError(
            QStringLiteral("ShortcutConfiguration: \"%1\" is not a boolean").arg(key));
    return value.toBool();
}

ShortcutConfiguration makeDefault() {
    return ShortcutConfiguration({KeyboardShortcut::fn(), KeyboardShortcut::ctrlOption()},
                                 {KeyboardShortcut::fnSpace(), KeyboardShortcut::ctrlOptionSpace()},
                                 {KeyboardShortcut::fnShift(), KeyboardShortcut::ctrlShift()},
                                 {KeyboardShortcut::escape()}, true, true, false, true, true, false,
                                 {KeyboardInputEvent::emojiPickerKeyCode});
}

// A second copy, so that isDefault() and resetToDefaults() never depend on the shared one.
const ShortcutConfiguration& resetDefaults() {
    static const ShortcutConfiguration defaults = makeDefault();
    return defaults;
}

} // namespace

const ShortcutConfiguration& ShortcutConfiguration::defaultConfiguration() {
    static const ShortcutConfiguration configuration = makeDefault();
    return configuration;
}

ShortcutConfiguration::ShortcutConfiguration(QList<KeyboardShortcut> primary,
                                             QList<KeyboardShortcut> handsFree,
                                             QList<KeyboardShortcut> translation,
                                             QList<KeyboardShortcut> cancel, bool voiceInput,
                                             bool handsFreeOn, bool middleMouse, bool translationOn,
                                             bool voiceEdit, bool backups, QSet<quint16> blocked)
    : primaryModifiers(std::move(primary))
    , handsFreeToggle(std::move(handsFree))
    , translationToggle(std::move(translation))
    , voiceInputEnabled(voiceInput)
    , handsFreeEnabled(handsFreeOn)
    , middleMouseHandsFreeEnabled(middleMouse)
    , translationEnabled(translationOn)
    , voiceEditEnabled(voiceEdit)
    , enableBackupShortcuts(backups)
    , blockedKeyCodes(std::move(blocked)) {
    setCancelKey(cancel);
}

void ShortcutConfiguration::setCancelKey(const QList<KeyboardShortcut>& bindings) {
    const auto valid = std::find_if(bindings.begin(), bindings.end(), [](const KeyboardShortcut& binding) {
        return binding.isValidCancelBinding();
    });
    const KeyboardShortcut chosen = valid != bindings.end() ? *valid : KeyboardShortcut::escape();
    m_cancelKey = {chosen.normalizedCancelBinding()};
}

QList<KeyboardShortcut> ShortcutConfiguration::activeBindings(const QList<KeyboardShortcut>& bindings,
                                                              bool enabled) const {
    if (!enabled || bindings.isEmpty())
        return {};
    return enableBackupShortcuts ? bindings : bindings.first(1);
}

QList<KeyboardShortcut> ShortcutConfiguration::activePrimaryShortcuts() const {
    return activeBindings(primaryModifiers, voiceInputEnabled);
}

QList<KeyboardShortcut> ShortcutConfiguration::activeHandsFreeShortcuts() const {
    return activeBindings(handsFreeToggle, handsFreeEnabled);
}

QList<KeyboardShortcut> ShortcutConfiguration::activeTranslationShortcuts() const {
    return activeBindings(translationToggle, translationEnabled);
}

namespace {
std::optional<KeyboardShortcut> firstMatch(const QList<KeyboardShortcut>& bindings,
                                           const KeyboardInputEvent& event) {
    for (const KeyboardShortcut& binding : bindings) {
        if (binding.matches(event))
            return binding;
    }
    return std::nullopt;
}
} // namespace

std::optional<KeyboardShortcut>
ShortcutConfiguration::matchesPrimaryModifier(const KeyboardInputEvent& event) const {
    return firstMatch(activePrimaryShortcuts(), event);
}

std::optional<KeyboardShortcut>
ShortcutConfiguration::matchesHandsFreeToggle(const KeyboardInputEvent& event) const {
    return firstMatch(activeHandsFreeShortcuts(), event);
}

std::optional<KeyboardShortcut>
ShortcutConfiguration::matchesTranslationToggle(const KeyboardInputEvent& event) const {
    auto match = firstMatch(activeTranslationShortcuts(), event);
    if (match) {
        CommonKit::logInfo(QStringLiteral("Translation toggle matched: event modifiers=%1, keyCode=%2")
                               .arg(event.modifiers.rawValue)
                               .arg(event.keyCode ? QString::number(*event.keyCode) : QStringLiteral("nil")),
                           shortcutConfigurationLog);
    }
    return match;
}

std::optional<KeyboardShortcut>
ShortcutConfiguration::matchesCancelKey(const KeyboardInputEvent& event) const {
    for (const KeyboardShortcut& binding : m_cancelKey) {
        if (binding.matchesCancelEvent(event, KeyModifiers::none()))
            return binding;
    }
    return std::nullopt;
}

bool ShortcutConfiguration::shouldBlockKeyCode(const KeyboardInputEvent& event) const {
    return event.keyCode && blockedKeyCodes.contains(*event.keyCode);
}

QList<KeyboardShortcut> ShortcutConfiguration::shortcutsUsingFn() const {
    QList<KeyboardShortcut> usingFn;
    for (const auto& active :
         {activePrimaryShortcuts(), activeHandsFreeShortcuts(), activeTranslationShortcuts()}) {
        for (const KeyboardShortcut& shortcut : active) {
            if (shortcut.requiredModifiers.contains(KeyModifiers::fn()))
                usingFn.append(shortcut);
        }
    }
    return usingFn;
}

bool ShortcutConfiguration::isDefault() const {
    return *this == resetDefaults();
}

void ShortcutConfiguration::resetToDefaults() {
    *this = resetDefaults();
}

QJsonObject ShortcutConfiguration::toJson() const {
    QJsonArray blocked;
    for (const quint16 code : blockedKeyCodes)
        blocked.append(code);
    return {
        {QStringLiteral("primaryModifiers"), encodeList(primaryModifiers)},
        {QStringLiteral("handsFreeToggle"), encodeList(handsFreeToggle)},
        {QStringLiteral("translationToggle"), encodeList(translationToggle)},
        {QStringLiteral("cancelKey"), encodeList(m_cancelKey)},
        {QStringLiteral("voiceInputEnabled"), voiceInputEnabled},
        {QStringLiteral("handsFreeEnabled"), handsFreeEnabled},
        {QStringLiteral("middleMouseHandsFreeEnabled"), middleMouseHandsFreeEnabled},
        {QStringLiteral("translationEnabled"), translationEnabled},
        {QStringLiteral("voiceEditEnabled"), voiceEditEnabled},
        {QStringLiteral("enableBackupShortcuts"), enableBackupShortcuts},
        {QStringLiteral("blockedKeyCodes"), blocked},
    };
}

ShortcutConfiguration ShortcutConfiguration::fromJson(const QJsonObject& json) {
    const ShortcutConfiguration& defaults = defaultConfiguration();
    QSet<quint16> blocked = defaults.blockedKeyCodes;
    if (const QJsonValue value = json.value(QStringLiteral("blockedKeyCodes"));
        !value.isUndefined() && !value.isNull()) {
        if (!value.isArray())
            throw CommonKit::DecodingError(
                QStringLiteral("ShortcutConfiguration: \"blockedKeyCodes\" is not an array"));
        blocked.clear();
        for (const QJsonValue& code : value.toArray()) {
            const double number = code.toDouble(-1);
            if (!code.isDouble() || number < 0 || number > 0xFFFF ||
                number != static_cast<double>(static_cast<int>(number)))
                throw CommonKit::DecodingError(
                    QStringLiteral("ShortcutConfiguration: invalid blocked key code"));
            blocked.insert(static_cast<quint16>(number));
        }
    }
    return ShortcutConfiguration(
        decodeList(json, QStringLiteral("primaryModifiers")).value_or(defaults.primaryModifiers),
        decodeList(json, QStringLiteral("handsFreeToggle")).value_or(defaults.handsFreeToggle),
        decodeList(json, QStringLiteral("translationToggle")).value_or(defaults.translationToggle),
        decodeList(json, QStringLiteral("cancelKey"))
            .value_or(QList<KeyboardShortcut>{KeyboardShortcut::escape()}),
        decodeBool(json, QStringLiteral("voiceInputEnabled"), defaults.voiceInputEnabled),
        decodeBool(json, QStringLiteral("handsFreeEnabled"), defaults.handsFreeEnabled),
        decodeBool(json, QStringLiteral("middleMouseHandsFreeEnabled"), defaults.middleMouseHandsFreeEnabled),
        decodeBool(json, QStringLiteral("translationEnabled"), defaults.translationEnabled),
        decodeBool(json, QStringLiteral("voiceEditEnabled"), defaults.voiceEditEnabled),
        decodeBool(json, QStringLiteral("enableBackupShortcuts"), defaults.enableBackupShortcuts), blocked);
}

void ShortcutConfiguration::logSummary(const QString& heading) const {
    CommonKit::logInfo(heading, shortcutConfigurationLog);
    CommonKit::logInfo(QStringLiteral("  Primary modifiers: ") + renderList(primaryModifiers),
                       shortcutConfigurationLog);
    CommonKit::logInfo(QStringLiteral("  Hands-free toggle: ") + renderList(handsFreeToggle),
                       shortcutConfigurationLog);
    CommonKit::logInfo(QStringLiteral("  Translation toggle: ") + renderList(translationToggle),
                       shortcutConfigurationLog);
    CommonKit::logInfo(QStringLiteral("  Enabled: voiceInput=") + truth(voiceInputEnabled) +
                           QStringLiteral(", handsFree=") + truth(handsFreeEnabled) +
                           QStringLiteral(", translation=") + truth(translationEnabled) +
                           QStringLiteral(", voiceEdit=") + truth(voiceEditEnabled),
                       shortcutConfigurationLog);
    CommonKit::logInfo(QStringLiteral("  Backup shortcuts enabled: ") + truth(enableBackupShortcuts),
                       shortcutConfigurationLog);
}

void ShortcutConfiguration::save(const QString& suiteName) const {
    TessimarCoreConfig::suiteOrStandard(suiteName)->set(
        QJsonDocument(toJson()).toJson(QJsonDocument::Compact), userDefaultsKey);
    logSummary(QStringLiteral("ShortcutConfiguration saved:"));
}

ShortcutConfiguration ShortcutConfiguration::load(const QString& suiteName) {
    if (const auto data = TessimarCoreConfig::suiteOrStandard(suiteName)->data(userDefaultsKey)) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(*data, &parseError);
        if (parseError.error == QJsonParseError::NoError && document.isObject()) {
            try {
                ShortcutConfiguration configuration = fromJson(document.object());
                configuration.logSummary(QStringLiteral("ShortcutConfiguration loaded:"));
                return configuration;
            } catch (const CommonKit::DecodingError&) {
            }
        }
    }
    CommonKit::logInfo(QStringLiteral("ShortcutConfiguration: no saved config found, using defaults"),
                       shortcutConfigurationLog);
    return defaultConfiguration();
}

void ShortcutConfiguration::removeSaved(const QString& suiteName) {
    TessimarCoreConfig::suiteOrStandard(suiteName)->removeObject(userDefaultsKey);
}

} // namespace TessimarCore
