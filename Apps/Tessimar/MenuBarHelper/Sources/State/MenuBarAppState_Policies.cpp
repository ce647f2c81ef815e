#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <Shared/Services/HistoryAudioCleanupService.h>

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

} // namespace OrvoKeyboardHelper
