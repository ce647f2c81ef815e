#include "SuiteRecords.h"

#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeLifetimes.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeStore.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardRecordingSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionKeys.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionLock.h>

namespace TessimarCore {
namespace {

namespace Keys = KeyboardSessionKeys;
using Result = CaptureControlColdLaunchRecoveryResult;

} // namespace

CaptureControlOutcomeStore::CaptureControlOutcomeStore(std::unique_ptr<CaptureControlOutcomeFile> file,
                                                       std::shared_ptr<CommonSettings::UserDefaults> defaults,
                                                       KeyboardSessionLock& captureControlLock,
                                                       KeyboardRecordingSlots& recording)
    : m_file(std::move(file))
    , m_defaults(std::move(defaults))
    , m_lock(captureControlLock)
    , m_recording(recording) {}

CaptureControlOutcomeStore::~CaptureControlOutcomeStore() = default;

std::optional<CaptureControlOutcomeDocument>
CaptureControlOutcomeStore::loadCaptureControlOutcomeUnlocked(const QDateTime& now) {
    if (!m_file)
        return std::nullopt;
    CaptureControlOutcomeFile::LoadResult loaded;
    try {
        loaded = m_file->loadOrInitialize();
    } catch (const CaptureControlOutcomeFile::Failure& failure) {
        CommonKit::logError(QStringLiteral("Capture-control outcome unavailable: ") + failure.name(),
                            SuiteRecords::category());
        return std::nullopt;
    }
    if (loaded.didInitialize) {
        m_defaults->set(QVariantMap{{QLatin1String(Keys::startupCancellationFenceLedger), QVariant()},
                                    {QLatin1String(Keys::captureSessionTerminalMailbox), QVariant()}});
        m_defaults->synchronize();
    }
    const std::optional<std::chrono::milliseconds> shift =
        CaptureControlOutcomeLifetimes::rebaseClockRollback(loaded.document, now);
    if (!shift)
        return std::move(loaded.document);
    if (!persistCaptureControlOutcomeUnlocked(loaded.document))
        return std::nullopt;
    CommonKit::logWarning(
        QStringLiteral("Capture-control clock rollback rebased: shiftMs=%1").arg(shift->count()),
        SuiteRecords::category());
    return std::move(loaded.document);
}

bool CaptureControlOutcomeStore::persistCaptureControlOutcomeUnlocked(
    const CaptureControlOutcomeDocument& document) {
    if (!m_file)
        return false;
    try {
        m_file->persist(document);
        return true;
    } catch (const CaptureControlOutcomeFile::Failure& failure) {
        CommonKit::logError(QStringLiteral("Capture-control outcome commit failed: ") + failure.name(),
                            SuiteRecords::category());
        return false;
    }
}

std::optional<CaptureControlOutcomeDocument>
CaptureControlOutcomeStore::loadPrunedUnlocked(const QDateTime& now) {
    std::optional<CaptureControlOutcomeDocument> document = loadCaptureControlOutcomeUnlocked(now);
    if (document)
        CaptureControlOutcomeLifetimes::pruneExpiredRecords(*document, now);
    return document;
}

std::optional<CaptureControlOutcomeDocument> CaptureControlOutcomeStore::observe(const QDateTime& now) const {
    if (!m_file)
        return std::nullopt;
    try {
        CaptureControlOutcomeDocument document = m_file->loadReadOnlySnapshot();
        CaptureControlOutcomeLifetimes::rebaseClockRollback(document, now);
        CaptureControlOutcomeLifetimes::pruneExpiredRecords(document, now);
        return document;
    } catch (const CaptureControlOutcomeFile::Failure&) {
        return std::nullopt;
    }
}

bool CaptureControlOutcomeStore::hasLiveCaptureControlEvidenceUnlocked() {
    for (const char* key : {Keys::captureStartSignal, Keys::captureStopSignal, Keys::captureCancelSignal,
                            Keys::captureSessionState, Keys::captureRequest, Keys::stopRequest}) {
        if (SuiteRecords::bytes(*m_defaults, key))
            return true;
    }
    const std::optional<BackgroundRecordingState> state = m_recording.loadRecordingState();
    return state && state->activeCaptureSessionId;
}

Result
CaptureControlOutcomeStore::recoverCaptureControlAfterContainingAppColdLaunch(bool hasPendingExternalLaunch) {
    const Result result =
        m_lock
            .run(CaptureControlLockAcquisition::blocking,
                 [&] {
                     if (hasPendingExternalLaunch || hasLiveCaptureControlEvidenceUnlocked())
                         return Result::unsafeLiveEvidence;
                     if (!m_file)
                         return Result::storageUnavailable;
                     try {
                         return m_file->recoverMissingStateAfterInitialization() ==
                                        CaptureControlOutcomeFile::MissingStateRecoveryResult::recovered
                                    ? Result::recovered
                                    : Result::notNeeded;
                     } catch (const CaptureControlOutcomeFile::Failure& failure) {
                         CommonKit::logError(QStringLiteral("Capture-control cold-launch recovery failed: ") +
                                                 failure.name(),
                                             SuiteRecords::category());
                         return Result::storageUnavailable;
                     }
                 })
            .value_or(Result::storageUnavailable);
    if (result == Result::recovered)
        CommonKit::logWarning(
            QStringLiteral("Recovered marker-only capture-control state during containing-app "
                           "cold launch"),
            SuiteRecords::category());
    else if (result == Result::unsafeLiveEvidence)
        CommonKit::logWarning(
            QStringLiteral("Skipped capture-control cold-launch recovery because live evidence remains"),
            SuiteRecords::category());
    return result;
}

} // namespace TessimarCore
