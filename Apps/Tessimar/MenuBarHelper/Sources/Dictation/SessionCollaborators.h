#pragma once

#include <CommonAuth/DictationRefineRequest.h>
#include <CommonAuth/EditRefineRequest.h>
#include <CommonAuth/RefineResponse.h>
#include <CommonKit/CancellationToken.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/DictationContext.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Services/Audio/PreparedAudioInput.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementContext.h>

#include <QCoroTask>
#include <QDBusConnection>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OrvoKeyboard {
class InterProcessChannel;
} // namespace OrvoKeyboard

namespace TessimarCore {
class AlertManager;
class HintManager;
class LLMTranscriptionService;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

class BackgroundRefinementHistoryOwner;
class FieldCapabilityCache;
class RecordingOutputMuteController;

// What the session is built with. The four statistics values are required; every other empty member
// gets the production default when the session is built.
struct SessionCollaborators {
    using HistoryChangePublisher = std::function<void(const QUuid& recordID)>;
    using BackgroundRefinementContextProvider =
        std::function<std::optional<TessimarCore::BackgroundRefinementContext>()>;
    using DictationRefineRequest =
        std::function<QCoro::Task<CommonAuth::RefineResponse>(CommonAuth::DictationRefineRequest)>;
    using EditRefineRequest =
        std::function<QCoro::Task<CommonAuth::RefineResponse>(CommonAuth::EditRefineRequest)>;
    using PlatformAuthenticationCheck = std::function<QCoro::Task<bool>()>;
    using RecordingContextCollector = std::function<QCoro::Task<OrvoKeyboard::DictationContext>(
        bool skipClipboardFallback, OrvoKeyboard::AppConfig::ContextLevel level)>;
    // Throws AudioInputPreparationFailure.
    using RecordingInputResolver = std::function<std::optional<TessimarCore::PreparedAudioInput>(
        const QString& selectedDeviceUID, const QUuid& operationID)>;

    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    // The shared suite's key of the output protection setting, which the main program's settings write.
    static inline const QString autoPauseBackgroundMediaKey =
        QStringLiteral("OrvoKeyboard.AutoPauseBackgroundMedia");
    // Capture never waits for the target: the start's context, when it is not there at once, is awaited
    // beside the capture until this long after the start's entry, and the recording's session is opened
    // without it after that.
    static constexpr std::chrono::milliseconds defaultStartContextWait{100};
    // Whether the default output should be muted while recording: the stored setting when it is a Boolean,
    // else false. The default of `recordingOutputProtectionEnabled`.
    static bool outputProtectionSetting();
    using ContextCollection = std::function<QCoro::Task<OrvoKeyboard::DictationContext>(
        bool skipClipboardFallback, OrvoKeyboard::AppConfig::ContextLevel level, bool allowSelectedText)>;

    std::shared_ptr<CommonSettings::UserDefaults> statsDefaults;
    QString statsChangedNotificationName;
    // Empty: the default lock file.
    std::optional<QString> statsLockURL;
    std::vector<std::chrono::milliseconds> lifetimeStatsRecoveryDelays;
    // Default: ".transcriptionComplete" to the main program with the record's identifier.
    HistoryChangePublisher historyChangePublisher;
    // Default: a new service over the process's LLM client recording Ogg.
    std::shared_ptr<TessimarCore::LLMTranscriptionService> transcriptionService;
    // Marks each saved dictation that waits for a late refinement; its context is the default of the
    // provider. None: no dictation asks for early raw text.
    BackgroundRefinementHistoryOwner* backgroundRefinementOwner = nullptr;
    BackgroundRefinementContextProvider backgroundRefinementContextProvider;
    // Default: the shared refine client.
    DictationRefineRequest dictationRefineRequest;
    EditRefineRequest editRefineRequest;
    // Default: whether the account is signed in.
    PlatformAuthenticationCheck platformAuthenticationCheck;
    // Called as a recording stops, for the refinement's account token; default: the authentication
    // client's read ahead of it.
    std::function<void()> refineTokenReadAhead;
    // Empty: the session collects the context itself.
    RecordingContextCollector recordingContextCollector;
    // Default: the device manager's input preparation.
    RecordingInputResolver recordingInputResolver;
    // Default: "OrvoKeyboard.AutoPauseBackgroundMedia" in the shared suite, false unless a Boolean.
    std::function<bool()> recordingOutputProtectionEnabled;
    // Empty: created on first use.
    std::shared_ptr<RecordingOutputMuteController> recordingOutputController;

    // The channel to the main program; default: the helper's own.
    std::shared_ptr<OrvoKeyboard::InterProcessChannel> channel;
    // Ends the helper; default: quits the application's event loop.
    std::function<void()> quitHelper;
    // Default: the wall clock, in UTC.
    std::function<QDateTime()> now;
    // Default: CommonKit::sleepFor on the event loop.
    Sleep sleep;
    // Default: the key monitor's current configuration.
    std::function<TessimarCore::ShortcutConfiguration()> shortcutConfiguration;
    // Default: the front application's bundle identifier; empty when none is known.
    std::function<QString()> frontmostBundleIdentifier;
    // Default: the front application's process; 0 when none is known.
    std::function<qint64()> frontmostProcessIdentifier;
    // Default: the process's context collector.
    ContextCollection contextCollection;
    // How long after its entry a start waits for the focused field's context before its recording goes
    // to the speech service without it; default: defaultStartContextWait.
    std::optional<std::chrono::milliseconds> startContextWait;
    // Default: the process's hint and alert managers.
    TessimarCore::HintManager* hintManager = nullptr;
    TessimarCore::AlertManager* alertManager = nullptr;
    // Default: the process's cache.
    std::shared_ptr<FieldCapabilityCache> fieldCapabilityCache;
    // Default: the process's bus connection.
    std::optional<QDBusConnection> bus;

    // Gives every empty member its production default.
    SessionCollaborators& completeWithDefaults();
};

} // namespace OrvoKeyboardHelper
