#include "SessionCollaborators.h"

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/RefineClient.h>
#include <CommonKit/Sleep.h>
#include <CommonLLM/LLMClient.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <QCoreApplication>
#include <QPointer>

#include <MainProgramLink/TranscriptionCompleteNotice.h>
#include <Platform/X11/FrontApplication.h>
#include <Services/BackgroundRefinementHistoryOwner.h>
#include <Services/ContextCollector.h>
#include <Services/FieldCapabilityCache.h>
#include <Services/KeyboardInputCoordinator.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;

bool SessionCollaborators::outputProtectionSetting() {
    const QVariant value = AppConfig::sharedDefaults()->object(autoPauseBackgroundMediaKey);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// The production default of every collaborator a test or the start-up left empty.
SessionCollaborators& SessionCollaborators::completeWithDefaults() {
    SessionCollaborators& c = *this;
    if (!c.channel)
        c.channel = std::make_shared<InterProcessChannel>(InterProcessChannel::Role::helperApplication);
    if (!c.historyChangePublisher) {
        c.historyChangePublisher = [channel = c.channel](const QUuid& recordID) {
            TranscriptionCompleteNotice::post(*channel, recordID);
        };
    }
    if (!c.backgroundRefinementContextProvider) {
        c.backgroundRefinementContextProvider = [owner = QPointer(c.backgroundRefinementOwner)] {
            return owner ? owner->backgroundRefinementContext()
                         : std::optional<TessimarCore::BackgroundRefinementContext>{};
        };
    }
    if (!c.dictationRefineRequest) {
        c.dictationRefineRequest = [](CommonAuth::DictationRefineRequest request) {
            return CommonAuth::RefineClient::shared().refine(std::move(request));
        };
    }
    if (!c.editRefineRequest) {
        c.editRefineRequest = [](CommonAuth::EditRefineRequest request) {
            return CommonAuth::RefineClient::shared().refine(std::move(request));
        };
    }
    if (!c.platformAuthenticationCheck)
        c.platformAuthenticationCheck = [] {
            return CommonAuth::AuthClient::shared().isPlatformAuthenticatedOffMain();
        };
    if (!c.refineTokenReadAhead)
        c.refineTokenReadAhead = [] { CommonAuth::AuthClient::shared().readPlatformTokenAhead(); };
    if (!c.recordingInputResolver) {
        c.recordingInputResolver = [](const QString& selectedUID, const QUuid& operationID) {
            return TessimarCore::AudioDeviceManager::prepareInput(selectedUID, operationID);
        };
    }
    if (!c.recordingOutputProtectionEnabled)
        c.recordingOutputProtectionEnabled = outputProtectionSetting;
    if (!c.quitHelper)
        c.quitHelper = [] { QCoreApplication::quit(); };
    if (!c.now)
        c.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!c.sleep)
        c.sleep = CommonKit::sleepFor;
    if (!c.shortcutConfiguration)
        c.shortcutConfiguration = [] { return KeyboardInputCoordinator::shared().configuration(); };
    if (!c.frontmostBundleIdentifier)
        c.frontmostBundleIdentifier = [] { return FrontApplication::shared().bundleIdentifier(); };
    if (!c.frontmostProcessIdentifier)
        c.frontmostProcessIdentifier = [] { return FrontApplication::shared().processIdentifier(); };
    if (!c.contextCollection) {
        c.contextCollection = [](bool skipClipboardFallback, AppConfig::ContextLevel level,
                                 bool allowSelectedText) {
            return ContextCollector::shared().collect(skipClipboardFallback, level, allowSelectedText);
        };
    }
    if (!c.startContextWait)
        c.startContextWait = defaultStartContextWait;
    if (!c.hintManager)
        c.hintManager = &TessimarCore::HintManager::shared();
    if (!c.alertManager)
        c.alertManager = &TessimarCore::AlertManager::shared();
    if (!c.fieldCapabilityCache)
        c.fieldCapabilityCache = FieldCapabilityCache::shared();
    if (!c.bus)
        c.bus = QDBusConnection::sessionBus();
    if (!c.transcriptionService) {
        c.transcriptionService = std::make_shared<TessimarCore::LLMTranscriptionService>(
            CommonLLM::LLMClient::shared(), TessimarCore::AudioRecorder::Format::ogg);
    }
    return *this;
}

} // namespace OrvoKeyboardHelper
