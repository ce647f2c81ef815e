#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Models/LocaleParts.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <cmath>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using TessimarCore::TranslationLanguage;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

} // namespace

AppConfig::ContextLevel MenuBarAppState::configuredContextLevel() {
    const auto defaults = AppConfig::sharedDefaults();
    if (!defaults->contains(AppConfig::contextLevelKey))
        return AppConfig::contextLevelDefault;
    return AppConfig::contextLevelFromRawValue(defaults->integer(AppConfig::contextLevelKey))
        .value_or(AppConfig::contextLevelDefault);
}

TranslationLanguage MenuBarAppState::targetTranslationLanguage() {
    const std::optional<QString> stored =
        AppConfig::sharedDefaults()->string(AppConfig::targetTranslationLanguageKey);
    if (stored) {
        const std::optional<TranslationLanguage> language = TranslationLanguage::fromRawValue(*stored);
        if (language && !language->isAutomatic())
            return *language;
    }
    return TranslationLanguage::smartDefault();
}

QString MenuBarAppState::normalizedAudioFileType(const std::optional<QString>& type) {
    return OrvoKeyboard::HistoryAudioCleanupService::normalizedAudioFileType(type);
}

void MenuBarAppState::logDurationSanitization(double raw, double sanitized, const QString& source) {
    if (std::abs(raw - sanitized) <= 0.001)
        return;
    CommonKit::logWarning(QStringLiteral("Sanitized abnormal duration (%1) from %2s to %3s")
                              .arg(source, QString::number(raw, 'f', 3), QString::number(sanitized, 'f', 3)),
                          category);
}

QString MenuBarAppState::handsFreeShortcutLabel() const {
    const TessimarCore::ShortcutConfiguration configuration = m_shortcutConfiguration();
    const TessimarCore::KeyboardShortcut shortcut = configuration.handsFreeToggle.isEmpty()
                                                        ? TessimarCore::KeyboardShortcut::fnSpace()
                                                        : configuration.handsFreeToggle.first();
    const QString modifiers = shortcut.requiredModifiers.description();
    if (!shortcut.keyCode)
        return modifiers;
    QString key;
    if (*shortcut.keyCode == 49)
        key = QStringLiteral("Space");
    else if (*shortcut.keyCode == 53)
        key = QStringLiteral("Esc");
    else
        return shortcut.description();
    return modifiers == QLatin1String("none") ? key : modifiers + QLatin1Char('+') + key;
}

std::optional<QMap<QString, QString>>
MenuBarAppState::languageVariantPreferencePayload(bool isEdit,
                                                  const TranslationLanguage& translationLanguage) {
    return TessimarCore::LanguageVariantPreferences::dictationRequestPayload(
        isEdit, translationLanguage, AppConfig::sharedDefaults().get(), TessimarCore::LocaleParts::current(),
        TessimarCore::PreferredLanguagesResolver::resolved());
}

std::shared_ptr<OrvoKeyboard::TranscriptionRecord>
MenuBarAppState::fetchTranscriptionRecord(const QUuid& id, OrvoKeyboard::ModelContext& context) {
    OrvoKeyboard::FetchDescriptor<OrvoKeyboard::TranscriptionRecord> descriptor;
    descriptor.predicate = OrvoKeyboard::Predicate::equal(QStringLiteral("id"), QVariant::fromValue(id));
    const auto records = context.fetch(descriptor);
    return records.empty() ? nullptr : records.front();
}

} // namespace OrvoKeyboardHelper
