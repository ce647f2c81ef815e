#include "SuiteRecords.h"

#include <CommonKit/Graphemes.h>
#include <CommonKit/UuidText.h>
#include <TessimarCore/Models/KeyboardSession/StopRequest.h>
#include <TessimarCore/Services/KeyboardSession/AudioLevelChannel.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardRecordingSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionKeys.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionLock.h>

#include <QLocale>

namespace TessimarCore {
namespace {

namespace Keys = KeyboardSessionKeys;
using Status = BackgroundRecordingState::Status;

// The containing program's report that it is in the foreground ("main.app.presence").
struct MainAppPresenceState {
    bool isForeground = false;
    QDateTime heartbeat;

    void write(RecordJsonWriter& writer) const {
        writer.boolean("isForeground", isForeground).date("heartbeat", heartbeat);
    }
    static MainAppPresenceState read(const RecordJsonReader& reader) {
        return {reader.boolean("isForeground"), reader.date("heartbeat")};
    }
};

// The shortest decimal that reads back as the same number, always with a fraction part ("1.0", "0.25").
QString decimalText(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

bool sameWholeSeconds(qint64 a, qint64 b) {
    return a / 1000 == b / 1000; // truncating toward zero
}

} // namespace

KeyboardRecordingSlots::KeyboardRecordingSlots(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                                               std::function<QDateTime()> clock,
                                               AudioLevelChannel& audioLevel,
                                               KeyboardSessionLock& captureControlLock)
    : m_defaults(std::move(defaults))
    , m_clock(std::move(clock))
    , m_audioLevel(audioLevel)
    , m_captureControlLock(captureControlLock) {}

std::optional<BackgroundRecordingState> KeyboardRecordingSlots::loadRecordingState() {
    std::optional<BackgroundRecordingState> state =
        SuiteRecords::load<BackgroundRecordingState>(*m_defaults, Keys::recordingState);
    if (state && !state->statusUpdatedAt) {
        // Written before the field existed: upgraded on its first read.
        state->statusUpdatedAt = state->heartbeat;
        saveRecordingState(*state);
    }
    return state;
}

void KeyboardRecordingSlots::saveRecordingState(const BackgroundRecordingState& state) {
    SuiteRecords::save(*m_defaults, Keys::recordingState, state);
}

bool KeyboardRecordingSlots::updateRecordingState(
    const std::function<void(BackgroundRecordingState&, const QDateTime& now)>& change) {
    std::optional<BackgroundRecordingState> state = loadRecordingState();
    if (!state)
        return false;
    change(*state, m_clock());
    saveRecordingState(*state);
    return true;
}

void KeyboardRecordingSlots::startRecording(bool isPiPStandby, bool isPiPStandbyReady) {
    m_audioLevel.write(0);
    const QDateTime now = m_clock();
    BackgroundRecordingState state;
    state.status = Status::recording;
    state.startedAt = now;
    state.heartbeat = now;
    state.statusUpdatedAt = now;
    if (isPiPStandby) {
        state.isPiPStandby = true;
        state.isPiPStandbyReady = isPiPStandbyReady;
    }
    saveRecordingState(state);
    SuiteRecords::remove(*m_defaults, Keys::captureRequest);
    SuiteRecords::remove(*m_defaults, Keys::stopRequest);
    CommonKit::logInfo(QStringLiteral("Background recording started (pipStandby=%1)")
                           .arg(isPiPStandby ? QStringLiteral("true") : QStringLiteral("false")),
                       SuiteRecords::category());
}

bool KeyboardRecordingSlots::markPiPStandbyReady() {
    std::optional<BackgroundRecordingState> state = loadRecordingState();
    if (!state || state->isPiPStandby != true)
        return false;
    state->isPiPStandbyReady = true;
    state->heartbeat = m_clock();
    saveRecordingState(*state);
    return true;
}

void KeyboardRecordingSlots::updateRecordingStatus(
    Status status, std::optional<BackgroundRecordingState::PauseReason> pauseReason) {
    const bool updated = updateRecordingState([&](BackgroundRecordingState& state, const QDateTime& now) {
        state.status = status;
        state.pauseReason = status == Status::paused ? pauseReason : std::nullopt;
        state.heartbeat = now;
        state.statusUpdatedAt = now;
    });
    if (!updated)
        CommonKit::logWarning(QStringLiteral("Cannot update status: no recording state"),
                              SuiteRecords::category());
}

void KeyboardRecordingSlots::updateAudioLevel(float level) {
    updateRecordingState([level](BackgroundRecordingState& state, const QDateTime& now) {
        state.audioLevel = level;
        state.heartbeat = now;
    });
}

void KeyboardRecordingSlots::setRecordingError(const QString& message) {
    const bool updated = updateRecordingState([&](BackgroundRecordingState& state, const QDateTime& now) {
        state.status = Status::error;
        state.errorMessage = message;
        state.pauseReason.reset();
        state.heartbeat = now;
        state.statusUpdatedAt = now;
    });
    if (updated)
        CommonKit::logError(QStringLiteral("Recording error: ") + message, SuiteRecords::category());
}

void KeyboardRecordingSlots::stopRecording() {
    m_audioLevel.write(0);
    m_defaults->set(QVariantMap{{QLatin1String(Keys::recordingState), QVariant()},
                                {QLatin1String(Keys::captureRequest), QVariant()},
                                {QLatin1String(Keys::stopRequest), QVariant()}});
    m_defaults->synchronize();
    CommonKit::logInfo(QStringLiteral("Background recording stopped"), SuiteRecords::category());
}

bool KeyboardRecordingSlots::isRecordingActive(double timeout) {
    const std::optional<BackgroundRecordingState> state = loadRecordingState();
    return state && state->isRecording() && state->isAlive(m_clock(), timeout);
}

bool KeyboardRecordingSlots::updateCaptureProgress(const QUuid& sessionID, qint64 durationMS,
                                                   std::optional<qint64> remainingSeconds) {
    return m_captureControlLock
        .run(CaptureControlLockAcquisition::nonBlocking,
             [&] {
                 std::optional<BackgroundRecordingState> state = loadRecordingState();
                 if (!state || state->activeCaptureSessionId != sessionID)
                     return false;
                 const qint64 duration = std::max<qint64>(durationMS, 0);
                 if (state->capturedDurationMS && sameWholeSeconds(*state->capturedDurationMS, duration) &&
                     state->captureRemainingSeconds == remainingSeconds)
                     return true;
                 state->capturedDurationMS = duration;
                 state->captureRemainingSeconds = remainingSeconds;
                 state->heartbeat = m_clock();
                 saveRecordingState(*state);
                 return true;
             })
        .value_or(false);
}

void KeyboardRecordingSlots::updateMainAppPresence(bool isForeground) {
    SuiteRecords::save(*m_defaults, Keys::mainAppPresence, MainAppPresenceState{isForeground, m_clock()});
}

bool KeyboardRecordingSlots::isMainAppForeground(double timeout) {
    const std::optional<MainAppPresenceState> presence =
        SuiteRecords::load<MainAppPresenceState>(*m_defaults, Keys::mainAppPresence);
    return presence && presence->isForeground && secondsBetween(presence->heartbeat, m_clock()) < timeout;
}

QUuid KeyboardRecordingSlots::createCaptureRequest(const QDateTime& captureStartTime,
                                                   const std::optional<QString>& textBeforeCursor,
                                                   const std::optional<QString>& textAfterCursor,
                                                   const std::optional<QString>& selectedText) {
    CaptureRequest request;
    request.requestId = QUuid::createUuid();
    request.status = CaptureRequest::Status::pending;
    request.captureStartTime = captureStartTime;
    request.createdAt = m_clock();
    request.textBeforeCursor = textBeforeCursor;
    request.textAfterCursor = textAfterCursor;
    request.selectedText = selectedText;
    saveCaptureRequest(request);
    CommonKit::logInfo(
        QStringLiteral("Created capture request: %1, duration: %2s")
            .arg(CommonKit::uuidText(request.requestId), decimalText(request.captureDuration())),
        SuiteRecords::category());
    return request.requestId;
}

void KeyboardRecordingSlots::saveCaptureRequest(const CaptureRequest& request) {
    SuiteRecords::save(*m_defaults, Keys::captureRequest, request);
}

std::optional<CaptureRequest> KeyboardRecordingSlots::loadCaptureRequest() {
    return SuiteRecords::load<CaptureRequest>(*m_defaults, Keys::captureRequest);
}

void KeyboardRecordingSlots::clearCaptureRequest() {
    SuiteRecords::remove(*m_defaults, Keys::captureRequest);
}

bool KeyboardRecordingSlots::updateCaptureRequest(const QUuid& requestId, const QString& mismatchWarning,
                                                  const std::function<void(CaptureRequest&)>& change) {
    std::optional<CaptureRequest> request = loadCaptureRequest();
    if (!request || request->requestId != requestId) {
        CommonKit::logWarning(mismatchWarning, SuiteRecords::category());
        return false;
    }
    change(*request);
    saveCaptureRequest(*request);
    return true;
}

void KeyboardRecordingSlots::updateCaptureStatus(CaptureRequest::Status status, const QUuid& requestId) {
    if (updateCaptureRequest(requestId,
                             QStringLiteral("Cannot update capture status: request not found or ID mismatch"),
                             [&](CaptureRequest& request) { request.status = status; }))
        CommonKit::logDebug(QStringLiteral("Updated capture status to: ") + CaptureRequest::rawValue(status),
                            SuiteRecords::category());
}

void KeyboardRecordingSlots::completeCaptureRequest(const QUuid& requestId, const QString& result) {
    if (updateCaptureRequest(requestId,
                             QStringLiteral("Cannot complete capture: request not found or ID mismatch"),
                             [&](CaptureRequest& request) {
                                 request.status = CaptureRequest::Status::completed;
                                 request.result = result;
                                 request.completedAt = m_clock();
                             }))
        CommonKit::logInfo(
            QStringLiteral("Capture completed: %1 chars").arg(CommonKit::graphemeCount(result)),
            SuiteRecords::category());
}

void KeyboardRecordingSlots::failCaptureRequest(const QUuid& requestId, const QString& error) {
    if (updateCaptureRequest(requestId,
                             QStringLiteral("Cannot fail capture: request not found or ID mismatch"),
                             [&](CaptureRequest& request) {
                                 request.status = CaptureRequest::Status::failed;
                                 request.error = error;
                                 request.completedAt = m_clock();
                             }))
        CommonKit::logError(QStringLiteral("Capture failed: ") + error, SuiteRecords::category());
}

void KeyboardRecordingSlots::requestStop() {
    if (const std::optional<QByteArray> encoded = encodeRecord(StopRequest{m_clock()})) {
        m_defaults->set(*encoded, QLatin1String(Keys::stopRequest));
        m_defaults->synchronize();
        CommonKit::logInfo(QStringLiteral("Stop requested"), SuiteRecords::category());
    }
}

bool KeyboardRecordingSlots::isStopRequested() {
    return SuiteRecords::bytes(*m_defaults, Keys::stopRequest).has_value();
}

void KeyboardRecordingSlots::clearStopRequest() {
    SuiteRecords::remove(*m_defaults, Keys::stopRequest);
}

} // namespace TessimarCore
