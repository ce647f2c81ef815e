#include "SessionFixture.h"

#include <CommonLLM/LLMClient.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Statistics/LifetimeStatsMigrationActor.h>
#include <Shared/Statistics/LifetimeStatsReviewEvidence.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TessimarCore/Services/Transcription/AudioRecorderTranscriptionRecording.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace OrvoKeyboardHelper::Testing {

using TessimarCore::AppEvent;

std::shared_ptr<OrvoKeyboard::LifetimeStatsStore>
preparedLifetimeStore(const std::shared_ptr<OrvoKeyboard::ModelContainer>& container,
                      std::shared_ptr<CommonSettings::UserDefaults> defaults,
                      const std::optional<QString>& lockURL) {
    OrvoKeyboard::LifetimeStatsMigrationActor(container).prepare(
        OrvoKeyboard::LifetimeStatsReviewEvidence::read(*defaults), lockURL);
    return std::make_shared<OrvoKeyboard::LifetimeStatsStore>(container, std::move(defaults));
}

MenuBarAppState::Collaborators sessionCollaborators() {
    MenuBarAppState::Collaborators collaborators;
    collaborators.statsDefaults = CommonSettings::UserDefaults::suite(QStringLiteral("session-test-stats"));
    collaborators.statsChangedNotificationName = QStringLiteral("org.orvokeyboard.test.statsChanged");
    collaborators.quitHelper = [] {};
    // Off the bus unless a test opts in: the bus names are shared by every test program of a run, and a
    // session that owned one could be asked to quit by another program's test.
    const QDBusConnection offline(QStringLiteral("session-test-offline"));
    collaborators.channel = std::make_shared<OrvoKeyboard::InterProcessChannel>(
        OrvoKeyboard::InterProcessChannel::Role::helperApplication, offline);
    collaborators.bus = offline;
    collaborators.shortcutConfiguration = [] {
        return TessimarCore::ShortcutConfiguration::defaultConfiguration();
    };
    collaborators.frontmostBundleIdentifier = [] { return QString(); };
    // The refinements of these sessions carry a token of their own.
    collaborators.refineTokenReadAhead = [] {};
    collaborators.contextCollection = [](bool, OrvoKeyboard::AppConfig::ContextLevel,
                                         bool) -> QCoro::Task<OrvoKeyboard::DictationContext> {
        co_return {};
    };
    return collaborators;
}

std::unique_ptr<MenuBarAppState> makeSession(MenuBarAppState::Collaborators collaborators) {
    return std::make_unique<MenuBarAppState>(std::move(collaborators));
}

TessimarCore::ShortcutConfiguration voiceEditingShortcuts() {
    TessimarCore::ShortcutConfiguration configuration =
        TessimarCore::ShortcutConfiguration::defaultConfiguration();
    configuration.voiceInputEnabled = true;
    configuration.voiceEditEnabled = true;
    return configuration;
}

std::shared_ptr<TessimarCore::LLMTranscriptionService>
serviceRecordingWith(std::unique_ptr<TessimarCore::AudioRecorder> recorder) {
    return std::make_shared<TessimarCore::LLMTranscriptionService>(
        CommonLLM::LLMClient::shared(),
        std::make_shared<TessimarCore::AudioRecorderTranscriptionRecording>(std::move(recorder)),
        [] { return std::shared_ptr<TessimarCore::TranscriptionStreamingClient>(); });
}

std::unique_ptr<TessimarCore::AudioRecorder> recorderOn(const QString& sourceName) {
    TessimarCore::AudioRecorder::Dependencies dependencies;
    dependencies.connection = std::make_shared<TessimarCore::PulseAudioConnection>();
    auto recorder =
        std::make_unique<TessimarCore::AudioRecorder>(TessimarCore::AudioRecorder::Format::ogg, dependencies);
    recorder->preferredInputDeviceUID = sourceName;
    return recorder;
}

std::unique_ptr<OrvoKeyboard::InterProcessChannel> claimChannel(OrvoKeyboard::InterProcessChannel::Role role,
                                                                const QString& connectionName) {
    const QDBusConnection connection = QDBusConnection::connectToBus(
        QDBusConnection::SessionBus, QStringLiteral("session-test-") + connectionName);
    QDeadlineTimer deadline(std::chrono::seconds(10));
    while (true) {
        auto channel = std::make_unique<OrvoKeyboard::InterProcessChannel>(role, connection);
        if (channel->isRegistered())
            return channel;
        if (deadline.hasExpired())
            return nullptr;
        channel.reset();
        QTest::qWait(100);
    }
}

void drainEvents() {
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

MenuBarAppState::Sleep ScriptedSleeps::sleep() {
    return [state = m_state](std::chrono::milliseconds duration,
                             CommonKit::CancellationToken token) -> QCoro::Task<> {
        auto done = std::make_shared<CommonKit::Completion<bool>>();
        state->requests.push_back({duration, token, done});
        // Like a real sleep, a cancelled one ends at once.
        const CommonKit::CancellationRegistration registration =
            token.onCancel([done] { done->resolve(false); });
        co_await CommonKit::awaitCompletion(done);
        if (token.isCancelled())
            throw CommonKit::CancelledError();
    };
}

void ScriptedSleeps::wake(std::size_t index) {
    m_state->requests.at(index).done->resolve(true);
}

MachineDriver::MachineDriver(TessimarCore::AppStateMachine& machine)
    : m_machine(machine)
    , m_now(std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc())) {
    m_machine.setSideEffects(&m_sideEffects);
    m_machine.setTimerStarter([](QTimer&) {});
    m_machine.setDateProvider([now = m_now] { return *now; });
}

void MachineDriver::confirmRecordingStarted() {
    m_machine.sendRecordingStarted(m_machine.activeRecordingPreparationGeneration().value_or(0));
}

void MachineDriver::driveTo(DrivenState target) {
    switch (target) {
    case DrivenState::idle:
        return;
    case DrivenState::initializingForTapOrHold:
        m_machine.send(AppEvent::PrimaryKeyDown{});
        return;
    case DrivenState::initializingForHandsFree:
        m_machine.send(AppEvent::HandsFreeKeyDown{});
        return;
    case DrivenState::initializingForTranslation:
        m_machine.send(AppEvent::TranslationKeyDown{});
        return;
    case DrivenState::awaitingLongPressOrTap:
        driveTo(DrivenState::initializingForTapOrHold);
        confirmRecordingStarted();
        return;
    case DrivenState::recordingHandsFree:
        driveTo(DrivenState::initializingForHandsFree);
        confirmRecordingStarted();
        return;
    case DrivenState::recordingTranslation:
        driveTo(DrivenState::initializingForTranslation);
        confirmRecordingStarted();
        return;
    case DrivenState::stopping:
        driveTo(DrivenState::recordingHandsFree);
        *m_now = m_now->addSecs(2);
        m_machine.send(AppEvent::HandsFreeKeyDown{});
        return;
    case DrivenState::finishing:
        driveTo(DrivenState::stopping);
        m_machine.send(AppEvent::RecordingStopComplete{.hasAudio = true, .durationMS = 2000});
        return;
    case DrivenState::resetting:
        driveTo(DrivenState::finishing);
        m_machine.send(AppEvent::RefineCompleted{QStringLiteral("done")});
        return;
    case DrivenState::processingCancelled:
        driveTo(DrivenState::finishing);
        m_machine.send(AppEvent::EscapeKeyDown{});
        return;
    case DrivenState::retrying:
        driveTo(DrivenState::processingCancelled);
        m_machine.send(AppEvent::RetryButtonClicked{});
        return;
    case DrivenState::failure:
        driveTo(DrivenState::stopping);
        m_machine.send(AppEvent::TranscriptionFailed{QStringLiteral("broken")});
        return;
    }
}

} // namespace OrvoKeyboardHelper::Testing
