#include "SuiteRecords.h"

#include <TessimarCore/Services/KeyboardSession/AppGroupContainer.h>
#include <TessimarCore/Services/KeyboardSession/AudioLevelChannel.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeStore.h>
#include <TessimarCore/Services/KeyboardSession/CaptureSignalSlots.h>
#include <TessimarCore/Services/KeyboardSession/CaptureTerminalMailbox.h>
#include <TessimarCore/Services/KeyboardSession/ContinuousDictationStore.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardRecordingSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionLock.h>
#include <TessimarCore/Services/KeyboardSession/OrphanedSharedStateSweep.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoSessionSlots.h>
#include <TessimarCore/Services/KeyboardSession/StartupCancellationFence.h>
#include <TessimarCore/TessimarCoreConfig.h>

namespace TessimarCore {
namespace {

std::shared_ptr<CommonSettings::UserDefaults> openSuite(const QString& groupId) {
    std::shared_ptr<CommonSettings::UserDefaults> suite = CommonSettings::UserDefaults::suite(groupId);
    if (!suite)
        qFatal("Failed to access App Group: %s. Check entitlements configuration.", qPrintable(groupId));
    return suite;
}

std::optional<QString> inContainer(const std::optional<QString>& container, const char* name) {
    if (!container)
        return std::nullopt;
    return *container + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

ContinuousDictationStore& ContinuousDictationStore::shared() {
    static const std::unique_ptr<ContinuousDictationStore> instance = [] {
        const std::optional<QString> groupId = TessimarCoreConfig::appGroupId();
        if (!groupId)
            qFatal("TessimarCoreConfig.appGroupId not configured. Call "
                   "TessimarCoreConfig.configure(appGroupId:) "
                   "at app launch.");
        return std::make_unique<ContinuousDictationStore>(Configuration(*groupId));
    }();
    return *instance;
}

ContinuousDictationStore::ContinuousDictationStore(Configuration configuration)
    : m_defaults(openSuite(configuration.groupId))
    , m_container(appGroupContainer(configuration.groupId)) {
    const auto& clock = configuration.clock;
    m_orvoEchoStateLock = std::make_unique<KeyboardSessionLock>(
        QStringLiteral("Orvo Echo state"), inContainer(m_container, orvoEchoStateLockFile), m_defaults);
    m_captureControlLock = std::make_unique<KeyboardSessionLock>(
        QStringLiteral("capture-control"), inContainer(m_container, captureControlLockFile), m_defaults);
    std::unique_ptr<CaptureControlOutcomeFile> outcomeFile;
    if (const std::optional<QString> statePath = inContainer(m_container, captureControlOutcomeFile))
        outcomeFile = std::make_unique<CaptureControlOutcomeFile>(
            *statePath, CaptureControlOutcomeFile::SystemCalls::live(), configuration.outcomeWriteFault);
    m_audioLevel = std::make_unique<AudioLevelChannel>(m_container);

    m_recording =
        std::make_unique<KeyboardRecordingSlots>(m_defaults, clock, *m_audioLevel, *m_captureControlLock);
    m_outcome = std::make_unique<CaptureControlOutcomeStore>(std::move(outcomeFile), m_defaults,
                                                             *m_captureControlLock, *m_recording);
    m_signals = std::make_unique<CaptureSignalSlots>(m_defaults, clock, *m_captureControlLock, *m_recording,
                                                     *m_outcome, configuration.betweenSignalObservationReads);
    m_fence = std::make_unique<StartupCancellationFence>(m_defaults, clock, *m_captureControlLock, *m_outcome,
                                                         *m_signals, [this] { postStartupCancellation(); });
    m_mailbox =
        std::make_unique<CaptureTerminalMailbox>(clock, *m_captureControlLock, *m_outcome, *m_signals);
    m_orvoEcho = std::make_unique<OrvoEchoSessionSlots>(m_defaults, clock, *m_orvoEchoStateLock);
    m_sweep = std::make_unique<OrphanedSharedStateSweep>(m_defaults, clock, *m_orvoEchoStateLock,
                                                         *m_captureControlLock, *m_recording, *m_orvoEcho);
    CommonKit::logInfo(QStringLiteral("ContinuousDictationStore initialized with group: ") +
                           configuration.groupId,
                       SuiteRecords::category());
}

ContinuousDictationStore::~ContinuousDictationStore() = default;

void ContinuousDictationStore::setStartupCancellationPoster(std::function<void(const QString&)> post) {
    std::lock_guard guard(m_posterLock);
    m_postStartupCancellation = std::move(post);
}

void ContinuousDictationStore::postStartupCancellation() {
    std::function<void(const QString&)> post;
    {
        std::lock_guard guard(m_posterLock);
        post = m_postStartupCancellation;
    }
    if (post)
        post(QLatin1String(startupCancellationNotification));
}

bool ContinuousDictationStore::clearOrphanedSharedState(const QString& reason,
                                                        bool preserveFreshOrvoEchoHandoff) {
    return m_sweep->clearOrphanedSharedState(reason, preserveFreshOrvoEchoHandoff);
}

void ContinuousDictationStore::writeAudioLevelFast(float level) {
    m_audioLevel->write(level);
}

std::optional<float> ContinuousDictationStore::readAudioLevelFast() const {
    return m_audioLevel->read();
}

} // namespace TessimarCore
