#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace OrvoKeyboard {

// The identity of each program and everything both share as fixed data: the build variant, the
// identifiers derived from the running bundle's identifier (so the main program and its helper compute
// the same shared values), product names, the shared defaults suite and store locations, the names of the
// notifications and keys the two programs exchange, service addresses, website pages, limits and language
// defaults. No instances; every member is static and safe from any thread.
class AppConfig {
public:
    AppConfig() = delete;

    // ---- Identity, variant and shared defaults ----

    enum class DistributionChannel { simulator, debug, testFlight, appStore, official, unknown };
    static QString rawValue(DistributionChannel channel);
    static std::optional<DistributionChannel> distributionChannelFromRawValue(const QString& rawValue);

    // The production main program's identifier, used when the bundle reports none.
    static QString fallbackBundleId();

    static QString variant();
    static bool isAlpha();
    static bool isDeveloperDiagnosticsBuild() { return isAlpha(); }
    static bool isBeta();
    static bool isPiPModeEnabled();
    static QString environmentName();
    static constexpr bool isAlphaBuild = false;
    static constexpr bool productAnalyticsEnabled = true;
    static constexpr bool crashReportingEnabled = true;

    static QString bundleId();
    static QString mainAppBundleId();
    static QString storageBundleId() { return mainAppBundleId(); }
    static QString notificationPrefix() { return mainAppBundleId(); }
    static QString baseBundleId();
    static QString menuBarHelperBundleId();
    static QString appGroupId();
    static QString sharedSuiteName() { return appGroupId(); }
    static QString cloudKitContainerId();
    // Stops the process when the build carries no "KeychainAccessGroup".
    static std::optional<QString> keychainAccessGroup();
    static QString urlScheme();

    static QString productNameBase();
    static QString productName();
    static QString keyboardProductName();
    static QString mainAppExecutableName();
    static QString mainAppBundleName();
    static QString helperProductName();
    static QString helperExecutableName();
    static QString helperBundleName();

    // Computed once per process.
    static DistributionChannel distributionChannel();

    // The suite named appGroupId, created once and kept; the program's standard defaults (not kept) while
    // the suite cannot be created.
    static std::shared_ptr<CommonSettings::UserDefaults> sharedDefaults();
    static std::shared_ptr<CommonSettings::UserDefaults> sharedLanguageStore() { return sharedDefaults(); }
    // The suite looked up afresh, or the standard defaults when it cannot be opened.
    static std::shared_ptr<CommonSettings::UserDefaults> freshSharedDefaults();
    // The program's standard defaults.
    static std::shared_ptr<CommonSettings::UserDefaults> standardDefaults();
    // Re-read the suite whatever its file's times show (the IfNeeded form only at its first call in the
    // process), so that the next reads see every write the other program completed.
    static std::shared_ptr<CommonSettings::UserDefaults> synchronizeSharedDefaults(const QString& reason);
    static std::shared_ptr<CommonSettings::UserDefaults>
    synchronizeSharedDefaultsIfNeeded(const QString& reason);

    // "<data folder>/<storageBundleId>/Database/OrvoKeyboard.sqlite"; the folder is created (owner only).
    static QString sharedDatabaseURL();
    static QString packageCacheDatabaseURL();

    // ---- Cross-process notification names and shared keys ----

    enum class DictionaryUpdateSource {
        manualUI,
        packageToggle,
        helperAutoDictionary,
        remoteSync,
        packageSync
    };
    static QString rawValue(DictionaryUpdateSource source);
    static std::optional<DictionaryUpdateSource> dictionaryUpdateSourceFromRawValue(const QString& rawValue);

    static QString commandNotification();
    static QString launchHelperNotification();
    static QString enterDetectionModeNotification();
    static QString exitDetectionModeNotification();
    static QString keyDetectionReadyNotification();
    static QString modifierKeyStateNotification();
    static QString rawKeyEventNotification();
    static QString keyDetectionHelperRecoveryRequestedNotification();
    static QString suspendShortcutMonitoringNotification();
    static QString resumeShortcutMonitoringNotification();
    static QString requestMicrophonePermissionNotification();
    static QString requestAccessibilityPermissionNotification();
    static QString queryPermissionStatusNotification();
    static QString permissionStatusNotification();
    static QString transcriptionCompleteNotification();
    static QString statsChangedNotification();
    static QString historyChangedNotification();
    // The helper wrote a late refinement into a saved record.
    static QString backgroundRefinementReadyNotification();
    static QString dictionaryUpdatedNotification();
    static QString restartMenuBarHelperForAudioNotification();
    static QString historyRetryRequestNotification();
    static QString historyRetryResultNotification();
    static QString historyRetryCapabilityRequestNotification();
    static QString historyRetryCapabilityResponseNotification();
    static QString historyRetryCompletedNotification();
    static QString debugTestRequestNotification();
    static QString debugTestResultNotification();
    static QString audioUploadRequestNotification();
    static QString audioUploadResultNotification();
    static QString overlayLabRequestNotification();
    static QString overlayLabResponseNotification();
    static QString asrContextUpdateNotification();
    static QString dictionaryChangedDarwinName();
    static QString dictionaryChangedNotification();

    static inline const QString selectedLanguageKey = QStringLiteral("selectedLanguage");
    static inline const QString selectedLanguageMigratedKey =
        QStringLiteral("selectedLanguage.migratedToShared");
    static inline const QString showInDockPreferenceKey = QStringLiteral("OrvoKeyboard.ShowInDock");
    static inline const QString contextLevelKey = QStringLiteral("OrvoKeyboard.ContextLevel");
    static inline const QString targetTranslationLanguageKey =
        QStringLiteral("OrvoKeyboard.TargetTranslationLanguage");
    static inline const QString editDetectionEnabledKey = QStringLiteral("editDetection.enabled");
    static inline const QString autoDictionaryEnabledKey = QStringLiteral("autoDictionary.enabled");
    static inline const QString clipboardSyncEnabledKey = QStringLiteral("clipboardSync.enabled");
    static inline const QString clipboardSyncFirstAlertAcknowledgedKey =
        QStringLiteral("clipboardSync.firstAlertAcknowledged");
    static inline const QString onboardingPracticePresentedKey =
        QStringLiteral("OrvoKeyboard.onboardingPracticePresented");
    static inline const QString dictionaryUpdateSourceKey = QStringLiteral("source");
    static inline const QString keyboardDefaultInputModeKey =
        QStringLiteral("OrvoKeyboard.KeyboardDefaultInputMode");
    static inline const QString keyboardVoicePanelPreferenceKey =
        QStringLiteral("OrvoKeyboard.VoicePanelPreference");
    static inline const QString keyboardKeypressHapticStrengthKey =
        QStringLiteral("OrvoKeyboard.KeyboardKeypressHapticStrength");
    static inline const QString keyboardKeypressHapticsEnabledKey =
        QStringLiteral("OrvoKeyboard.KeyboardKeypressHapticsEnabled");
    static inline const QString pinyinQwertySeparatorEnabledKey =
        QStringLiteral("OrvoKeyboard.PinyinQwertySeparatorEnabled");
    static inline const QString fullKeyboardNumericLayoutKey =
        QStringLiteral("OrvoKeyboard.FullKeyboardNumericLayout");

    static bool editDetectionEnabled();
    static void setEditDetectionEnabled(bool enabled);
    // Fixed off: reads false, writes have no effect.
    static bool autoDictionaryEnabled() { return false; }
    static void setAutoDictionaryEnabled(bool) {}
    static bool clipboardSyncEnabled() { return false; }
    static void setClipboardSyncEnabled(bool) {}
    static bool onboardingPracticePresented();
    static void setOnboardingPracticePresented(bool presented);

    // Moves the language choice from the program's own defaults into the shared suite, once.
    static void migrateSelectedLanguageToShared();

    // ---- Service endpoints, website addresses, limits and language defaults ----

    enum class VersionStatus { upToDate, updateRecommended, updateRequired };

    // How much of the focused window is captured as context for a dictation, ordered by reach.
    enum class ContextLevel : int { off = 0, metadata = 1, cursor = 2, surrounding = 3, fullWindow = 4 };
    static std::optional<ContextLevel> contextLevelFromRawValue(qint64 rawValue);
    static QList<ContextLevel> allContextLevels();
    static constexpr ContextLevel contextLevelDefault = ContextLevel::metadata;

    static QUrl apiBaseURL();
    static QUrl apiBaseURLEdge();
    static QUrl acceleratedAPIBaseURL();
    static QUrl acceleratedAPIBaseURLEdge();
    static QUrl appStoreURL();
    // Process-wide; off unless a caller turns it on.
    static bool isWorkerOSSPresignEnabled();
    static void setWorkerOSSPresignEnabled(bool enabled);

    static QUrl websiteURL();
    static QUrl downloadURL();
    static QUrl downloadURL(const QString& language);
    static QUrl supportURL();
    static QUrl privacyURL();
    static QUrl termsURL();
    static QUrl dataControlsURL();
    static QUrl releasesURL();
    static QUrl releasesURL(const QString& language);
    static QString websiteLanguagePrefix();
    static QString websiteLanguagePrefix(const QString& language);

    static QString feedbackEmail();
    static std::optional<QUrl> feedbackMailtoURL(const QString& body);

    static VersionStatus checkVersionStatus(const std::optional<QString>& minVersion,
                                            const std::optional<QString>& recommendedVersion);
    static bool isVersionOutdated(const QString& current, const QString& required);

    static QString defaultLanguage();
    static QString defaultLanguage(const QStringList& preferredLanguages);

    static constexpr int dictionaryTermLimit = 5000;
    static constexpr int dictionaryPackageTermLimit = 500;
    static constexpr double dictionaryNearLimitThreshold = 0.8;
    static constexpr int asrSystemPromptTokenBudget = 10000;
    static constexpr int textBeforeCursorMaxChars = 500;
    static constexpr int textAfterCursorMaxChars = 200;
    static constexpr int surroundingBeforeMaxChars = 1000;
    static constexpr int surroundingAfterMaxChars = 1000;
    static constexpr double surroundingContextTimeout = 0.5;
    static constexpr double visibleScreenTextTimeout = 0.5;
    static constexpr int visibleScreenTextMaxChars = 10000;
    static constexpr int visibleScreenTextMaxDepth = 30;
    static constexpr double transcriptRefineTimeout = 30.0;
    static constexpr double commandRefineTimeout = 30.0;
    static constexpr double editDetectionWindowSeconds = 15.0;
    static constexpr int windowWidth = 1080;
    static constexpr int windowHeight = 640;
};

} // namespace OrvoKeyboard
