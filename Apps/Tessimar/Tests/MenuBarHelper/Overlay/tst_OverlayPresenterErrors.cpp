#include "SessionFixture.h"

#include <CommonAuth/AuthError.h>
#include <CommonLLM/LLMError.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <TessimarCore/Errors/AudioInputPreparationFailure.h>
#include <TessimarCore/Errors/StreamingASRError.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <Models/VoiceCaptureFailedEvent.h>
#include <State/MenuBarAppState.h>
#include <limits>
#include <optional>

using namespace OrvoKeyboardHelper;
using TessimarCore::ErrorCategory;
using TessimarCore::TranscriptionError;

Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(std::optional<ErrorCategory>)
Q_DECLARE_METATYPE(ErrorCategory)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::VoiceCaptureFailedEvent)

namespace {

template <typename E>
std::exception_ptr failure(E error) {
    return std::make_exception_ptr(std::move(error));
}

using Route = RecordingOutputProtectionError::Code;

} // namespace

class tst_OverlayPresenterErrors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void popupAction_data() {
        QTest::addColumn<ErrorCategory>("category");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<ErrorPopupActionKind>("action");
        for (const ErrorCategory category : ErrorCategory::allCases()) {
            const bool alwaysDismissed = category == ErrorCategory::auth ||
                                         category == ErrorCategory::permission ||
                                         category == ErrorCategory::audioInput;
            for (const bool retryable : {true, false}) {
                QTest::addRow("%s, %s", qPrintable(category.rawValue()),
                              retryable ? "retryable" : "not retryable")
                    << category << retryable
                    << (retryable && !alwaysDismissed ? ErrorPopupActionKind::retry
                                                      : ErrorPopupActionKind::dismiss);
            }
        }
    }
    void popupAction() {
        QFETCH(ErrorCategory, category);
        QFETCH(bool, retryable);
        QFETCH(ErrorPopupActionKind, action);
        TessimarCore::ErrorClassification classification;
        classification.category = category;
        classification.isRetryable = retryable;

        auto session = Testing::makeSession();
        // A failed start leaves a dismiss-only popup behind (whatever failed); a later failure's
        // classification decides anew.
        session->overlayPresenter().presentErrorPopupAction(ErrorPopupActionKind::dismiss);
        QCOMPARE(session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::dismiss);
        QVERIFY(session->overlayPresenter().isNonRetryableError());

        session->overlayPresenter().presentErrorPopupAction(classification);
        QCOMPARE(session->overlayPresenter().errorPopupAction(), action);
        QCOMPARE(session->overlayPresenter().isNonRetryableError(), action != ErrorPopupActionKind::retry);
    }

    void recordingStartFatalError_data() {
        QTest::addColumn<std::exception_ptr>("error");
        // A classification other than the error's own, to show which rows look at the error itself.
        QTest::addColumn<std::optional<ErrorCategory>>("category");
        QTest::addColumn<QString>("fatal");
        const std::optional<ErrorCategory> own;
        QTest::newRow("closed lid, whatever its classification")
            << failure(TessimarCore::AudioInputPreparationFailure::clamshellNoInput())
            << std::optional<ErrorCategory>(ErrorCategory::network) << "clamshellNoAudioInput";
        QTest::newRow("output route changing")
            << failure(RecordingOutputProtectionError(Route::outputRouteTemporarilyUnavailable, u"bt"_qs))
            << std::optional<ErrorCategory>(ErrorCategory::auth) << "unknown";
        QTest::newRow("other output protection failure")
            << failure(RecordingOutputProtectionError(Route::muteBarrierFailed)) << own
            << "transcriptionFailed";
        QTest::newRow("no microphone")
            << failure(TranscriptionError::noAudioInput())
            << std::optional<ErrorCategory>(ErrorCategory::server) << "noAudioInput";
        QTest::newRow("microphone refused")
            << failure(TranscriptionError::notAuthorized())
            << std::optional<ErrorCategory>(ErrorCategory::auth) << "microphoneNotAuthorized";
        QTest::newRow("signed out") << failure(CommonAuth::AuthError::notLoggedIn()) << own
                                    << "notAuthenticated";
        QTest::newRow("chat proxy refused the credential")
            << failure(TranscriptionError::transcriptionFailed(
                   u"x"_qs, failure(CommonLLM::LLMError::unauthorized(u"refused"_qs))))
            << own << "notAuthenticated";
        QTest::newRow("permission category")
            << failure(TranscriptionError::unsupportedLocale(QLocale::c()))
            << std::optional<ErrorCategory>(ErrorCategory::permission) << "microphoneNotAuthorized";
        QTest::newRow("closed lid inside a recorder failure")
            << failure(TranscriptionError::recordingFailed(
                   u"lid"_qs, failure(TessimarCore::AudioInputPreparationFailure::clamshellNoInput())))
            << own << "noAudioInput";
        QTest::newRow("session invalidated")
            << failure(TranscriptionError::sessionInvalidated()) << own << "unknown";
        QTest::newRow("streaming timeout")
            << failure(TessimarCore::StreamingASRError::connectionFailed(u"refused"_qs)) << own
            << "transcriptionFailed";
        QTest::newRow("no speech") << failure(TessimarCore::StreamingASRError::serverError(
                                          u"dictionary_sentinel"_qs, u"none"_qs))
                                   << own << "transcriptionFailed";
        QTest::newRow("unclassified") << failure(std::runtime_error("boom")) << own << "transcriptionFailed";
    }
    void recordingStartFatalError() {
        QFETCH(std::exception_ptr, error);
        QFETCH(std::optional<ErrorCategory>, category);
        QFETCH(QString, fatal);
        auto classification = TessimarCore::classifyError(error);
        if (category)
            classification.category = *category;
        const QString message = u"The start failed."_qs;
        const auto result = OverlayPresenter::recordingStartFatalError(error, message, classification);
        QCOMPARE(result.caseName(), fatal);
        // The cases that carry a message carry the start's own.
        if (fatal == u"unknown"_qs || fatal == u"transcriptionFailed"_qs)
            QCOMPARE(result.localizedDescription(), message);
    }

    void userFacingErrorMessage_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("message");
        const auto cancelledCause = failure(CommonLLM::LLMError::cancelled());
        QTest::newRow("output route changing")
            << failure(RecordingOutputProtectionError(Route::outputRouteTemporarilyUnavailable, u"bt"_qs))
            << "The audio device changed. Please try again.";
        QTest::newRow("other output protection failure")
            << failure(RecordingOutputProtectionError(Route::muteBarrierFailed))
            << "Something went wrong. Please try again.";
        QTest::newRow("display key ahead of the error's message")
            << failure(TranscriptionError::transcriptionFailed(
                   u"Recording file not found"_qs,
                   failure(TessimarCore::StreamingASRError::finalResultTimeout())))
            << "The network timed out. Please try again.";
        QTest::newRow("signed out") << failure(CommonAuth::AuthError::notLoggedIn())
                                    << "Please sign in to continue.";
        QTest::newRow("chat proxy refused the credential")
            << failure(TranscriptionError::transcriptionFailed(
                   u"x"_qs, failure(CommonLLM::LLMError::unauthorized(u"refused"_qs))))
            << "Please sign in to continue.";
        QTest::newRow("no microphone")
            << failure(TranscriptionError::noAudioInput()) << "No microphone was found.";
        QTest::newRow("closed lid") << failure(TessimarCore::AudioInputPreparationFailure::clamshellNoInput())
                                    << "No microphone is available while the lid is closed.";
        QTest::newRow("transcription failure without a key: its known reason")
            << failure(
                   TranscriptionError::transcriptionFailed(u"Recording file not found"_qs, cancelledCause))
            << "The recording file could not be found.";
        QTest::newRow("recorder failure without a key: a stored key")
            << failure(TranscriptionError::recordingFailed(u"error.processingCancelled"_qs, cancelledCause))
            << "Processing cancelled.";
        QTest::newRow("unknown failure without a key: free text")
            << failure(TranscriptionError::unknown(u"the device went away"_qs, cancelledCause))
            << "Transcription failed";
        QTest::newRow("session invalidated") << failure(TranscriptionError::sessionInvalidated()) << "";
        QTest::newRow("transcription cancelled: its description")
            << failure(TranscriptionError::cancelled()) << "Transcription failed";
        QTest::newRow("request cancelled: its description") << cancelledCause << "Transcription failed";
    }
    void userFacingErrorMessage() {
        QFETCH(std::exception_ptr, error);
        QTEST(OverlayPresenter::userFacingErrorMessage(error), "message");
    }

    void voiceCaptureFailedEvent_data() {
        QTest::addColumn<VoiceCaptureFailedEvent>("diagnostics");
        QTest::addColumn<bool>("isAlpha");
        QTest::addColumn<QVariantMap>("parameters");
        const QVariantMap fixed{{u"platform"_qs, u"macos"_qs},
                                {u"error_type"_qs, u"no_speech"_qs},
                                {u"error_stage"_qs, u"asr"_qs}};
        auto with = [&fixed](QVariantMap extra) {
            QVariantMap all = fixed;
            all.insert(extra);
            return all;
        };

        VoiceCaptureFailedEvent nothing;
        QTest::newRow("nothing recorded") << nothing << false
                                          << with({{u"asr_mode"_qs, u"http"_qs},
                                                   {u"asr_provider"_qs, u"backend-default"_qs},
                                                   {u"recording_duration_ms"_qs, qint64(0)}});

        VoiceCaptureFailedEvent streaming;
        streaming.streamingUsedFallback = false;
        TessimarCore::StreamingASRMetrics metrics;
        metrics.sessionId = u"sess-7"_qs;
        metrics.totalPCMBytes = 64000;
        metrics.totalEncodedOggBytes = 9100;
        metrics.totalWireBytes = 9350;
        streaming.streamingMetrics = metrics;
        streaming.streamingCommitSent = true;
        streaming.asrModel = u"in-house-model"_qs;
        streaming.recordingDuration = 2.3459;
        QTest::newRow("streaming session, alpha build")
            << streaming << true
            << with({{u"asr_mode"_qs, u"streaming"_qs},
                     {u"asr_provider"_qs, u"in-house-model"_qs},
                     {u"recording_duration_ms"_qs, qint64(2345)},
                     {u"streaming_session_id"_qs, u"sess-7"_qs},
                     {u"streaming_used_fallback"_qs, false},
                     {u"streaming_commit_sent"_qs, true},
                     {u"streaming_pcm_bytes"_qs, qint64(64000)},
                     {u"streaming_encoded_ogg_bytes"_qs, qint64(9100)},
                     {u"streaming_wire_bytes"_qs, qint64(9350)}});

        VoiceCaptureFailedEvent fallback;
        fallback.streamingUsedFallback = true;
        fallback.streamingMetrics = TessimarCore::StreamingASRMetrics{};
        fallback.streamingFailureReason = u"streaming_timeout"_qs;
        fallback.streamingRecoveryTrigger = u"final_timeout"_qs;
        fallback.logicalActionId = u"action-1"_qs;
        fallback.asrModel = u"in-house-model"_qs;
        fallback.recordingDuration = 0.9999;
        QTest::newRow("fell back after a streaming time-out")
            << fallback << false
            << with({{u"asr_mode"_qs, u"http"_qs},
                     {u"asr_provider"_qs, u"backend-default"_qs},
                     {u"recording_duration_ms"_qs, qint64(999)},
                     {u"streaming_used_fallback"_qs, true},
                     {u"streaming_failure_reason"_qs, u"streaming_timeout"_qs},
                     {u"streaming_recovery_trigger"_qs, u"final_timeout"_qs},
                     {u"logical_action_id"_qs, u"action-1"_qs},
                     {u"streaming_pcm_bytes"_qs, qint64(0)},
                     {u"streaming_encoded_ogg_bytes"_qs, qint64(0)},
                     {u"streaming_wire_bytes"_qs, qint64(0)}});

        VoiceCaptureFailedEvent absurd;
        absurd.recordingDuration = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("duration not a number") << absurd << false
                                               << with({{u"asr_mode"_qs, u"http"_qs},
                                                        {u"asr_provider"_qs, u"backend-default"_qs},
                                                        {u"recording_duration_ms"_qs, qint64(0)}});
    }
    void voiceCaptureFailedEvent() {
        QFETCH(VoiceCaptureFailedEvent, diagnostics);
        QFETCH(bool, isAlpha);
        QFETCH(QVariantMap, parameters);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto event = diagnostics.event(isAlpha, now);
        QCOMPARE(event.name, u"voice_capture_failed"_qs);
        QCOMPARE(event.timestamp, now);
        QVERIFY(event.parameters);
        QCOMPARE(*event.parameters, parameters);
    }
};

ORVO_TEST_MAIN(tst_OverlayPresenterErrors)
#include "tst_OverlayPresenterErrors.moc"
