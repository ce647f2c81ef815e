#include <Shared/Config/AppConfig.h>

// Names of the notifications the two programs exchange, and the small shared settings.

namespace OrvoKeyboard {
namespace {

// Built afresh on every read, so a name always matches the running bundle.
QString named(const char* suffix) {
    return AppConfig::notificationPrefix() + QLatin1String(suffix);
}

} // namespace

QString AppConfig::commandNotification() {
    return named(".command");
}

QString AppConfig::launchHelperNotification() {
    return named(".launchHelper");
}

QString AppConfig::enterDetectionModeNotification() {
    return named(".enterDetectionMode");
}

QString AppConfig::exitDetectionModeNotification() {
    return named(".exitDetectionMode");
}

QString AppConfig::keyDetectionReadyNotification() {
    return named(".keyDetectionReady");
}

QString AppConfig::modifierKeyStateNotification() {
    return named(".modifierKeyState");
}

QString AppConfig::rawKeyEventNotification() {
    return named(".rawKeyEvent");
}

QString AppConfig::keyDetectionHelperRecoveryRequestedNotification() {
    return named(".keyDetectionHelperRecoveryRequested");
}

QString AppConfig::suspendShortcutMonitoringNotification() {
    return named(".suspendShortcutMonitoring");
}

QString AppConfig::resumeShortcutMonitoringNotification() {
    return named(".resumeShortcutMonitoring");
}

QString AppConfig::requestMicrophonePermissionNotification() {
    return named(".requestMicrophonePermission");
}

QString AppConfig::requestAccessibilityPermissionNotification() {
    return named(".requestAccessibilityPermission");
}

QString AppConfig::queryPermissionStatusNotification() {
    return named(".queryPermissionStatus");
}

QString AppConfig::permissionStatusNotification() {
    return named(".permissionStatus");
}

QString AppConfig::transcriptionCompleteNotification() {
    return named(".transcriptionComplete");
}

QString AppConfig::statsChangedNotification() {
    return named(".statsChanged");
}

QString AppConfig::historyChangedNotification() {
    return named(".historyChanged");
}

QString AppConfig::backgroundRefinementReadyNotification() {
    return named(".backgroundRefinementReady");
}

QString AppConfig::dictionaryUpdatedNotification() {
    return named(".dictionaryUpdated");
}

QString AppConfig::restartMenuBarHelperForAudioNotification() {
    return named(".restartHelperForAudioRecovery");
}

QString AppConfig::historyRetryRequestNotification() {
    return named(".historyRetryRequest");
}

QString AppConfig::historyRetryResultNotification() {
    return named(".historyRetryResult");
}

QString AppConfig::historyRetryCapabilityRequestNotification() {
    return named(".historyRetryCapabilityRequest");
}

QString AppConfig::historyRetryCapabilityResponseNotification() {
    return named(".historyRetryCapabilityResponse");
}

QString AppConfig::historyRetryCompletedNotification() {
    return named(".historyRetryCompleted");
}

QString AppConfig::debugTestRequestNotification() {
    return named(".debugTestRequest");
}

QString AppConfig::debugTestResultNotification() {
    return named(".debugTestResult");
}

QString AppConfig::audioUploadRequestNotification() {
    return named(".audioUploadRequest");
}

QString AppConfig::audioUploadResultNotification() {
    return named(".audioUploadResult");
}

QString AppConfig::overlayLabRequestNotification() {
    return named(".overlayLabRequest");
}

QString AppConfig::overlayLabResponseNotification() {
    return named(".overlayLabResponse");
}

QString AppConfig::asrContextUpdateNotification() {
    return named(".asrContextUpdate");
}

QString AppConfig::dictionaryChangedDarwinName() {
    return named(".dictionaryChanged");
}

QString AppConfig::dictionaryChangedNotification() {
    return QStringLiteral("OrvoKeyboard.dictionaryChanged");
}

QString AppConfig::rawValue(DictionaryUpdateSource source) {
    switch (source) {
    case DictionaryUpdateSource::manualUI:
        return QStringLiteral("manual_ui");
    case DictionaryUpdateSource::packageToggle:
        return QStringLiteral("package_toggle");
    case DictionaryUpdateSource::helperAutoDictionary:
        return QStringLiteral("helper_auto_dictionary");
    case DictionaryUpdateSource::remoteSync:
        return QStringLiteral("remote_sync");
    case DictionaryUpdateSource::packageSync:
        return QStringLiteral("package_sync");
    }
    return {};
}

std::optional<AppConfig::DictionaryUpdateSource>
AppConfig::dictionaryUpdateSourceFromRawValue(const QString& rawValue) {
    for (auto source : {DictionaryUpdateSource::manualUI, DictionaryUpdateSource::packageToggle,
                        DictionaryUpdateSource::helperAutoDictionary, DictionaryUpdateSource::remoteSync,
                        DictionaryUpdateSource::packageSync}) {
        if (AppConfig::rawValue(source) == rawValue)
            return source;
    }
    return std::nullopt;
}

bool AppConfig::editDetectionEnabled() {
    const auto defaults = freshSharedDefaults();
    if (!defaults->contains(editDetectionEnabledKey))
        return true;
    return defaults->boolValue(editDetectionEnabledKey);
}

void AppConfig::setEditDetectionEnabled(bool enabled) {
    freshSharedDefaults()->set(enabled, editDetectionEnabledKey);
}

bool AppConfig::onboardingPracticePresented() {
    return sharedDefaults()->boolValue(onboardingPracticePresentedKey);
}

void AppConfig::setOnboardingPracticePresented(bool presented) {
    sharedDefaults()->set(presented, onboardingPracticePresentedKey);
}

void AppConfig::migrateSelectedLanguageToShared() {
    const auto suite = freshSharedDefaults();
    if (suite->boolValue(selectedLanguageMigratedKey))
        return;
    const auto standard = standardDefaults();
    // Without the shared suite the language already sits where it is read from; removing it from the
    // standard defaults would lose it.
    const bool suiteIsStandard = suite == standard;
    if (!suiteIsStandard && !suite->string(selectedLanguageKey)) {
        if (const auto language = standard->string(selectedLanguageKey))
            suite->set(*language, selectedLanguageKey);
    }
    suite->set(true, selectedLanguageMigratedKey);
    if (!suiteIsStandard)
        standard->removeObject(selectedLanguageKey);
}

} // namespace OrvoKeyboard
