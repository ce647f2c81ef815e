#include "MenuBarAppState.h"

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/RefineClient.h>
#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <CommonAuth/SharedSession.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonLLM/LLMClient.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/InternationalRouting.h>
#include <Shared/Dictionary/DictionaryTermsCache.h>
#include <Shared/Dictionary/DictionaryTermsRepository.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Persistence/ModelContext.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QCoreApplication>
#include <QPointer>

#include <MainProgramLink/MainAppLink.h>
#include <MainProgramLink/VersionEnforcement.h>
#include <Platform/X11/FrontApplication.h>
#include <Services/BackgroundRefinementHistoryOwner.h>
#include <Services/ContextCollector.h>
#include <Services/CorrectionBatchSubmitter.h>
#include <Services/ExtractCorrectionAPIClient.h>
#include <Services/FieldCapabilityCache.h>
#include <Services/KeyboardInputCoordinator.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

} // namespace

MenuBarAppState::MenuBarAppState(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_historyChangePublisher(std::move(collaborators.historyChangePublisher))
    , m_platformAuthenticationCheck(std::move(collaborators.platformAuthenticationCheck))
    , m_refineTokenReadAhead(std::move(collaborators.refineTokenReadAhead))
    , m_recordingContextCollector(std::move(collaborators.recordingContextCollector))
    , m_recordingInputResolver(std::move(collaborators.recordingInputResolver))
    , m_recordingOutputProtectionEnabled(std::move(collaborators.recordingOutputProtectionEnabled))
    , m_injectedRecordingOutput(std::move(collaborators.recordingOutputController))
    , m_backgroundRefinementOwner(collaborators.backgroundRefinementOwner)
    , m_backgroundRefinementContextProvider(std::move(collaborators.backgroundRefinementContextProvider))
    , m_dictationRefineRequest(std::move(collaborators.dictationRefineRequest))
    , m_editRefineRequest(std::move(collaborators.editRefineRequest))
    , m_channel(std::move(collaborators.channel))
    , m_quitHelper(std::move(collaborators.quitHelper))
    , m_now(std::move(collaborators.now))
    , m_sleep(std::move(collaborators.sleep))
    , m_shortcutConfiguration(std::move(collaborators.shortcutConfiguration))
    , m_frontmostBundleIdentifier(std::move(collaborators.frontmostBundleIdentifier))
    , m_contextCollection(std::move(collaborators.contextCollection))
    , m_startContextWait(collaborators.startContextWait.value_or(defaultStartContextWait))
    , m_hintManager(collaborators.hintManager ? collaborators.hintManager
                                              : &TessimarCore::HintManager::shared())
    , m_alertManager(collaborators.alertManager ? collaborators.alertManager
                                                : &TessimarCore::AlertManager::shared())
    , m_fieldCapabilityCache(collaborators.fieldCapabilityCache
                                 ? std::move(collaborators.fieldCapabilityCache)
                                 : FieldCapabilityCache::shared())
    , m_stateMachine(std::make_unique<TessimarCore::AppStateMachine>(
          TessimarCore::StateMachineConfig{transcriptRefineTimeout, commandRefineTimeout}))
    , m_transcriptionService(std::move(collaborators.transcriptionService)) {
    if (!m_channel)
        m_channel = std::make_shared<InterProcessChannel>(InterProcessChannel::Role::helperApplication);
    if (!m_historyChangePublisher) {
        m_historyChangePublisher = [channel = m_channel](const QUuid& recordID) {
            channel->post(AppConfig::transcriptionCompleteNotification(), std::nullopt,
                          transcriptionCompleteUserInfo(recordID));
        };
    }
    if (!m_backgroundRefinementContextProvider) {
        m_backgroundRefinementContextProvider = [owner = m_backgroundRefinementOwner] {
            return owner ? owner->backgroundRefinementContext()
                         : std::optional<TessimarCore::BackgroundRefinementContext>{};
        };
    }
    if (!m_dictationRefineRequest) {
        m_dictationRefineRequest = [](CommonAuth::DictationRefineRequest request) {
            return CommonAuth::RefineClient::shared().refine(std::move(request));
        };
    }
    if (!m_editRefineRequest) {
        m_editRefineRequest = [](CommonAuth::EditRefineRequest request) {
            return CommonAuth::RefineClient::shared().refine(std::move(request));
        };
    }
    if (!m_platformAuthenticationCheck)
        m_platformAuthenticationCheck = [] {
            return CommonAuth::AuthClient::shared().isPlatformAuthenticatedOffMain();
        };
    if (!m_refineTokenReadAhead)
        m_refineTokenReadAhead = [] { CommonAuth::AuthClient::shared().readPlatformTokenAhead(); };
    if (!m_recordingInputResolver) {
        m_recordingInputResolver = [](const QString& selectedUID, const QUuid& operationID) {
            return TessimarCore::AudioDeviceManager::prepareInput(selectedUID, operationID);
        };
    }
    if (!m_recordingOutputProtectionEnabled)
        m_recordingOutputProtectionEnabled = outputProtectionSetting;
    if (!m_quitHelper)
        m_quitHelper = [] { QCoreApplication::quit(); };
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_sleep)
        m_sleep = CommonKit::sleepFor;
    if (!m_shortcutConfiguration)
        m_shortcutConfiguration = [] { return KeyboardInputCoordinator::shared().configuration(); };
    if (!m_frontmostBundleIdentifier)
        m_frontmostBundleIdentifier = [] { return FrontApplication::shared().bundleIdentifier(); };
    if (!m_contextCollection) {
        m_contextCollection = [](bool skipClipboardFallback, AppConfig::ContextLevel level,
                                 bool allowSelectedText) {
            return ContextCollector::shared().collect(skipClipboardFallback, level, allowSelectedText);
        };
    }
    if (!m_transcriptionService) {
        m_transcriptionService = std::make_shared<TessimarCore::LLMTranscriptionService>(
            CommonLLM::LLMClient::shared(), TessimarCore::AudioRecorder::Format::ogg);
    }

    replaceDictation(std::make_unique<Dictation>());
    m_transcriptionService->setOnRecordingDurationLimitReached([session = QPointer<MenuBarAppState>(this)] {
        if (session)
            session->handleRecordingDurationLimitReached();
    });
    connect(m_channel.get(), &InterProcessChannel::received, this,
            [this](const QString& name, const std::optional<QString>& object, const QVariantMap&) {
                handleInterProcessNotification(name, object);
            });
    m_lifetimeStatistics = std::make_unique<LifetimeStatistics>(
        this,
        LifetimeStatistics::Configuration{
            .defaults = std::move(collaborators.statsDefaults),
            .changedNotificationName = std::move(collaborators.statsChangedNotificationName),
            .lockURL = std::move(collaborators.statsLockURL),
            .recoveryDelays = std::move(collaborators.lifetimeStatsRecoveryDelays),
        },
        m_channel, [this](const LifetimeStatistics::Counters& counters) { showCounters(counters); });
    m_lifetimeStatistics->load();
    m_overlayPresenter = std::make_unique<OverlayPresenter>(*this, *m_stateMachine, *m_transcriptionService,
                                                            m_alertManager, m_sleep);
    m_mainAppLink =
        std::make_unique<MainAppLink>(m_channel, collaborators.bus.value_or(QDBusConnection::sessionBus()),
                                      m_quitHelper, m_now, m_sleep, [this] { dismissOverlay(); });
    m_versionEnforcement =
        std::make_unique<VersionEnforcement>(*m_overlayPresenter, *m_stateMachine, m_alertManager, [this] {
            cancelCaptureAndFinishOutput(std::nullopt, recordingAudioOperationID());
        });
    m_stateMachine->setSideEffects(this);
    observeStateMachineState();
    connect(m_hintManager, &TessimarCore::HintManager::activeHintChanged, this,
            &MenuBarAppState::applyActiveHint);
    connect(m_alertManager, &TessimarCore::AlertManager::activeAlertChanged, this,
            &MenuBarAppState::applyActiveAlert);
    applyActiveHint(m_hintManager->activeHint());
    applyActiveAlert(m_alertManager->activeAlert());
    m_recordingStartAttemptController = std::make_unique<RecordingStartAttemptController>(this);
}

bool MenuBarAppState::outputProtectionSetting() {
    const QVariant value = AppConfig::sharedDefaults()->object(autoPauseBackgroundMediaKey);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

void MenuBarAppState::refreshMainAppDockPreference() {
    // The suite itself, without the standard defaults as a fallback.
    const std::shared_ptr<CommonSettings::UserDefaults> suite =
        CommonSettings::UserDefaults::suite(AppConfig::appGroupId());
    const QVariant stored = suite ? suite->object(AppConfig::showInDockPreferenceKey) : QVariant();
    setShowsMainAppInDock(stored.isValid() ? suite->boolValue(AppConfig::showInDockPreferenceKey) : true);
}

MenuBarAppState::~MenuBarAppState() {
    // Tasks the session holds end with it rather than wake into a session that is gone.
    for (const std::optional<CommonKit::TaskHandle>& task :
         {m_processingCancelTask, m_autoDictionaryTimerTask}) {

        if (task)
            task->cancel();
    }
    m_stateMachine->setSideEffects(nullptr);
    m_transcriptionService->setOnRecordingDurationLimitReached({});
}

MenuBarAppState& MenuBarAppState::shared() {
    // Never destroyed: the session lives as long as the process.
    static MenuBarAppState* const session = new MenuBarAppState(Collaborators{
        .statsDefaults = AppConfig::sharedDefaults(),
        .statsChangedNotificationName = AppConfig::statsChangedNotification(),
        .lifetimeStatsRecoveryDelays = {std::chrono::seconds(1), std::chrono::seconds(3),
                                        std::chrono::seconds(10)},
        .backgroundRefinementOwner = &BackgroundRefinementHistoryOwner::shared(),
    });
    return *session;
}

void MenuBarAppState::configure(std::shared_ptr<OrvoKeyboard::ModelContext> context,
                                std::shared_ptr<OrvoKeyboard::ModelContainer> container,
                                std::shared_ptr<OrvoKeyboard::LifetimeStatsStore> lifetimeStatsStore) {
    // Our model contexts never save on their own, so history changes already wait for the commit.
    setModelContext(std::move(context));
    m_lifetimeStatistics->attachStore(std::move(lifetimeStatsStore));
    CommonKit::logInfo(QStringLiteral("MenuBarAppState configured with ModelContext"), category);

    auto cache = std::make_shared<OrvoKeyboard::DictionaryTermsCache>(
        std::make_shared<OrvoKeyboard::DictionaryTermsRepository>(container));
    setDictionaryTermsCache(cache);
    CommonKit::launch(
        this,
        [session = QPointer<MenuBarAppState>(this), cache](CommonKit::CancellationToken) -> QCoro::Task<> {
            co_await cache->refresh(QStringLiteral("helper launch"));
            if (session)
                session->setDictionaryTerms(cache->terms());
        });
    const QUrl baseURL = OrvoKeyboard::InternationalRouting::isEnabled()
                             ? AppConfig::acceleratedAPIBaseURLEdge()
                             : AppConfig::acceleratedAPIBaseURL();
    auto client = std::make_shared<ExtractCorrectionAPIClient>(
        CommonAuth::sharedSession(), CommonAuth::AuthClient::shared(), baseURL,
        CommonAuth::ResponseDetailCapabilityResolver::shared());
    setAutoDictionarySubmitter(std::make_shared<CorrectionBatchSubmitter>(
        container, client, CorrectionBatchSubmitter::defaultClientVersion(),
        [weakCache = std::weak_ptr<OrvoKeyboard::DictionaryTermsCache>(cache)] {
            if (const auto cache = weakCache.lock())
                cache->requestRefresh(QStringLiteral("auto-dict insert"));
        }));
    startAutoDictionaryBackgroundTimer();
    refreshLastSuccessfulTranscription();
}

void MenuBarAppState::handleInterProcessNotification(const QString& name,
                                                     const std::optional<QString>& object) {
    if (name == m_lifetimeStatistics->changedNotificationName())
        handleStatsChangedNotification(object);
    else if (name == AppConfig::dictionaryUpdatedNotification())
        loadDictionaryTerms();
}

void MenuBarAppState::handleStatsChangedNotification(const std::optional<QString>& object) {
    if (LifetimeStatistics::isOwnNotice(object))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_lifetimeStatistics->load();
            refreshLastSuccessfulTranscription();
        },
        Qt::QueuedConnection);
}

bool MenuBarAppState::isVersionBlocked() const {
    return m_versionEnforcement->isVersionBlocked();
}

void MenuBarAppState::overlayWasAssigned() {
    if (m_stateMachine->state().isIdle() && m_onCancelContextChanged)
        m_onCancelContextChanged(true);
}

void MenuBarAppState::showCounters(const LifetimeStatistics::Counters& counters) {
    setTotalRecordingMinutes(counters.minutes);
    setTotalWordCount(counters.words);
    setTimeSavedMinutes(counters.saved);
}

} // namespace OrvoKeyboardHelper
