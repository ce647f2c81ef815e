#include "CancelledRecordingSession.h"

#include "SessionFixture.h"

#include <AnalyticsKit/Analytics.h>
#include <CommonKit/BundleInfo.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>

#include <QCoreApplication>

#include <Dictation/DictationCancellation.h>
#include <stdexcept>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;

namespace {

constexpr qint64 chunkBytes = 6400;

} // namespace

CancelledRecordingSession::CancelledRecordingSession(
    std::shared_ptr<OrvoKeyboard::InterProcessChannel> channel)
    : container(OrvoKeyboard::DatabaseMigrator::openFullContainer(
          folder.filePath(QStringLiteral("personal.sqlite")),
          folder.filePath(QStringLiteral("cache.sqlite"))))
    , context(std::make_shared<OrvoKeyboard::ModelContext>(container)) {
    refine.answer(200, QStringLiteral("Refined again."));
    MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
    collaborators.statsDefaults =
        std::make_shared<CommonSettings::UserDefaults>(folder.filePath(QStringLiteral("shared.conf")));
    collaborators.statsLockURL = folder.filePath(QStringLiteral("stats-mutation.lock"));
    refine.route(collaborators);
    if (channel)
        collaborators.channel = std::move(channel);
    dictation = std::make_unique<LiveDictationSession>(std::move(collaborators));
    session().configure(
        context, container,
        Testing::preparedLifetimeStore(
            container,
            std::make_shared<CommonSettings::UserDefaults>(folder.filePath(QStringLiteral("shared.conf"))),
            folder.filePath(QStringLiteral("stats-mutation.lock"))));
    QObject::connect(&session(), &MenuBarAppState::transcribedTextChanged, &session(),
                     [this] { transcribedTexts.append(session().transcribedText()); });
    // Events an earlier test posted reach the main thread before this test's recorder.
    QCoreApplication::processEvents();
    AnalyticsKit::Analytics::shared().configure({analytics});
    installFileSaver();
}

CancelledRecordingSession::~CancelledRecordingSession() {
    for (const auto& gate : m_gates)
        gate->resolve(true);
    AnalyticsKit::Analytics::shared().configure({});
    dictation.reset();
}

void CancelledRecordingSession::useTestBundle(const QString& name) {
    CommonKit::BundleInfo::setMain(
        {name + QString::number(QCoreApplication::applicationPid()),
         QStringLiteral("2.4.0"),
         QStringLiteral("1"),
         {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
}

bool CancelledRecordingSession::recordAndCancel(qint64 bytes) {
    if (!dictation->pressAndHold())
        return false;
    harness().recorder->deliverChunks(int(bytes / chunkBytes));
    // The rest of a chunk only the capture keeps; the drained audio is what it kept.
    harness().recorder->captured.append(QByteArray(int(bytes % chunkBytes), '\x10'));
    machine().send(AppEvent::EscapeKeyDown{});
    // The machine tears the recording down on a later turn.
    return harness().advanceUntil([this] {
        return !machine().state().is<TessimarCore::AppState::Resetting>() && !machine().state().isRecording();
    });
}

bool CancelledRecordingSession::waitForSavedMaterial() {
    return harness().advanceUntil([this] {
        return session().cancellation().cancelledRecordingRetryID() &&
               !session().cancellation().cancelledRecordingRetryPending() &&
               session().dictation().stopAudioAttachment().has_value();
    });
}

std::shared_ptr<CommonKit::Completion<bool>> CancelledRecordingSession::holdNextFileSave() {
    m_gates.push_back(std::make_shared<CommonKit::Completion<bool>>());
    return m_gates.back();
}

void CancelledRecordingSession::failOggEncoding() {
    m_failOgg = true;
}

void CancelledRecordingSession::installFileSaver() {
    session().cancellation().setCancelledRecordingAudioStorage(
        [this](const QByteArray& pcm) {
            if (m_failOgg)
                throw std::runtime_error("encoder failed");
            return TessimarCore::AudioRecorder::encodePCMToOGG(pcm);
        },
        [this](QByteArray audio, qint64 durationMS,
               QString format) -> QCoro::Task<std::optional<TessimarCore::AudioFileInfo>> {
            std::shared_ptr<CommonKit::Completion<bool>> gate;
            if (m_nextGate < m_gates.size())
                gate = m_gates[m_nextGate++];
            if (gate)
                co_await CommonKit::awaitCompletion(gate);
            co_return co_await TessimarCore::RecordingHistoryManager::shared().saveAudioFileInBackground(
                std::move(audio), durationMS, std::move(format));
        });
}

std::vector<std::shared_ptr<OrvoKeyboard::TranscriptionRecord>> CancelledRecordingSession::stored() const {
    OrvoKeyboard::ModelContext fresh(container);
    return fresh.fetch<OrvoKeyboard::TranscriptionRecord>();
}
