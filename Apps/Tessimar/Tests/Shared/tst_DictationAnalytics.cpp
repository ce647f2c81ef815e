#include <AnalyticsKit/AnalyticsPrivacyPolicy.h>
#include <CommonAuth/ASRError.h>
#include <CommonAuth/HTTPExchange.h>
#include <CommonAuth/LLMProxyError.h>
#include <CommonAuth/TempOSSError.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/URLError.h>
#include <CommonLLM/LLMError.h>
#include <Shared/Analytics/AnalyticsErrorClassification.h>
#include <Shared/Analytics/ModelTelemetry.h>
#include <Shared/Analytics/ProcessingMetaAnalytics.h>
#include <TessimarCore/Models/RefineValidationError.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QNetworkAccessManager>
#include <QTimer>

#include <limits>
#include <stdexcept>

using namespace OrvoKeyboard;

Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(OrvoKeyboard::AnalyticsErrorType)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

template <typename E>
std::exception_ptr raised(const E& error) {
    return std::make_exception_ptr(error);
}

std::exception_ptr urlError(QNetworkReply::NetworkError code) {
    return raised(CommonKit::URLError(code));
}

void setVariant(const QString& variant) {
    CommonKit::BundleInfo info = CommonKit::BundleInfo::main();
    info.infoDictionary.insert(QStringLiteral("AppVariant"), variant);
    CommonKit::BundleInfo::setMain(info);
}

} // namespace

class tst_DictationAnalytics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { setVariant(QStringLiteral("production")); }

    void classification_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<AnalyticsErrorType>("expected");
        using T = AnalyticsErrorType;
        using CommonAuth::TempOSSError;
        using TessimarCore::TranscriptionError;

        QTest::newRow("refine validation")
            << raised(TessimarCore::RefineValidationError(TessimarCore::RefineValidationReason::tooLong))
            << T::serverError;
        QTest::newRow("llm network") << raised(CommonLLM::LLMError::networkError(QStringLiteral("x")))
                                     << T::network;
        QTest::newRow("llm rate limited") << raised(CommonLLM::LLMError::rateLimited()) << T::rateLimited;
        QTest::newRow("llm timeout") << raised(CommonLLM::LLMError::timeout()) << T::timeout;
        QTest::newRow("llm server error")
            << raised(CommonLLM::LLMError::serverError(500, QStringLiteral("x"))) << T::unknown;
        QTest::newRow("llm unauthorized")
            << raised(CommonLLM::LLMError::unauthorized(QStringLiteral("x"))) << T::auth;
        QTest::newRow("proxy rate limited")
            << raised(CommonAuth::LLMProxyError::rateLimited(QStringLiteral("x"))) << T::rateLimited;
        QTest::newRow("proxy server error")
            << raised(CommonAuth::LLMProxyError::serverError(502, QStringLiteral("x"))) << T::serverError;
        QTest::newRow("proxy network")
            << raised(CommonAuth::LLMProxyError::networkError(nullptr)) << T::network;
        QTest::newRow("proxy unauthorized") << raised(CommonAuth::LLMProxyError::unauthorized()) << T::auth;
        QTest::newRow("proxy invalid response")
            << raised(CommonAuth::LLMProxyError::invalidResponse()) << T::unknown;
        QTest::newRow("upload failed")
            << raised(TempOSSError::uploadFailed(QStringLiteral("x"))) << T::serverError;
        QTest::newRow("upload timed out")
            << raised(TempOSSError::networkError(urlError(QNetworkReply::TimeoutError))) << T::timeout;
        QTest::newRow("upload without a connection")
            << raised(TempOSSError::networkError(urlError(QNetworkReply::HostNotFoundError))) << T::network;
        QTest::newRow("upload failed for another reason")
            << raised(TempOSSError::networkError(std::make_exception_ptr(std::runtime_error("disk"))))
            << T::network;
        QTest::newRow("upload unauthorized") << raised(TempOSSError::unauthorized()) << T::auth;
        QTest::newRow("upload invalid response") << raised(TempOSSError::invalidResponse()) << T::serverError;
        QTest::newRow("upload too large") << raised(TempOSSError::fileTooLarge(10)) << T::unknown;
        QTest::newRow("asr network") << raised(CommonAuth::ASRError::networkError(nullptr)) << T::network;
        QTest::newRow("asr unauthorized") << raised(CommonAuth::ASRError::unauthorized()) << T::auth;
        QTest::newRow("asr unavailable")
            << raised(CommonAuth::ASRError::serviceUnavailable()) << T::serverError;
        QTest::newRow("asr server error is unknown")
            << raised(CommonAuth::ASRError::serverError(500, QStringLiteral("x"))) << T::unknown;
        QTest::newRow("recording failed")
            << raised(TranscriptionError::recordingFailed(QStringLiteral("x"))) << T::audioError;
        QTest::newRow("no audio input is audio, not no speech")
            << raised(TranscriptionError::noAudioInput()) << T::audioError;
        QTest::newRow("not authorized") << raised(TranscriptionError::notAuthorized()) << T::auth;
        QTest::newRow("cancelled") << raised(TranscriptionError::cancelled()) << T::unknown;
        QTest::newRow("plain request timed out") << urlError(QNetworkReply::TimeoutError) << T::timeout;
        QTest::newRow("request aborted by Qt's transfer time-out")
            << urlError(QNetworkReply::OperationCanceledError) << T::timeout;
        QTest::newRow("request we cancelled") << raised(CommonKit::URLError::cancelled()) << T::network;
        QTest::newRow("plain request refused")
            << urlError(QNetworkReply::ConnectionRefusedError) << T::network;
        QTest::newRow("anything else") << raised(std::runtime_error("x")) << T::unknown;
        QTest::newRow("nothing") << std::exception_ptr() << T::unknown;
    }

    void classification() {
        QFETCH(std::exception_ptr, error);
        QFETCH(AnalyticsErrorType, expected);
        QCOMPARE(classifyError(error), expected);
    }

    // A request the back end holds past its transfer time-out reports a time-out; one our own
    // cancellation stopped is no time-out.
    void heldRequests_data() {
        QTest::addColumn<bool>("cancelledByUs");
        QTest::addColumn<AnalyticsErrorType>("expected");
        QTest::newRow("held past the transfer time-out") << false << AnalyticsErrorType::timeout;
        QTest::newRow("cancelled by us") << true << AnalyticsErrorType::network;
    }

    void heldRequests() {
        QFETCH(bool, cancelledByUs);
        QFETCH(AnalyticsErrorType, expected);
        TestSupport::StandInBackEnd backEnd;
        backEnd.setHandler("GET", "slow", [](const auto&) { return TestSupport::StandInReply::hold(); });
        QNetworkAccessManager session;
        CommonKit::CancellationSource source;
        if (cancelledByUs)
            QTimer::singleShot(std::chrono::milliseconds(100), [source] { source.cancel(); });
        const auto request = CommonAuth::HTTPRequest::make(
            CommonAuth::appendingPath(backEnd.baseUrl(), QStringLiteral("slow")), "GET",
            cancelledByUs ? std::chrono::milliseconds(10'000) : std::chrono::milliseconds(300));
        std::exception_ptr failure;
        try {
            TestSupport::await(CommonAuth::HTTPExchange::send(session, request, source.token()));
        } catch (const CommonKit::URLError&) {
            failure = std::current_exception();
        }
        QVERIFY(failure);
        QCOMPARE(classifyError(failure), expected);
    }

    void errorTypeRawValues() {
        QCOMPARE(rawValue(AnalyticsErrorType::rateLimited), QStringLiteral("rate_limit"));
        QCOMPARE(rawValue(AnalyticsErrorType::audioError), QStringLiteral("audio"));
        QCOMPARE(analyticsErrorTypeFromRawValue(QStringLiteral("no_speech")), AnalyticsErrorType::noSpeech);
        QVERIFY(!analyticsErrorTypeFromRawValue(QStringLiteral("rate_limited")));
    }

    void labels_data() {
        QTest::addColumn<std::optional<QString>>("identifier");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QString>("asr");
        QTest::addColumn<QString>("refine");
        const QString fallback = QStringLiteral("backend-default");
        QTest::newRow("absent") << std::optional<QString>() << false << fallback << fallback;
        QTest::newRow("absent, alpha") << std::optional<QString>() << true << fallback << fallback;
        QTest::newRow("empty, alpha") << std::optional<QString>(QString()) << true << fallback << fallback;
        QTest::newRow("vendor name") << std::optional<QString>(QStringLiteral("vendor-x")) << false
                                     << fallback << fallback;
        QTest::newRow("vendor name, alpha")
            << std::optional<QString>(QStringLiteral("vendor-x")) << true << "vendor-x"
            << "vendor-x";
        QTest::newRow("streaming code")
            << std::optional<QString>(QStringLiteral("stream-c")) << false << "stream-c" << fallback;
        QTest::newRow("batch code") << std::optional<QString>(QStringLiteral("asr-a")) << false << "asr-a"
                                    << fallback;
        QTest::newRow("refine code") << std::optional<QString>(QStringLiteral("llm-e")) << false << fallback
                                     << "llm-e";
    }

    void labels() {
        QFETCH(std::optional<QString>, identifier);
        QFETCH(bool, alpha);
        QFETCH(QString, asr);
        QFETCH(QString, refine);
        QCOMPARE(ModelTelemetry::asrLabel(identifier, alpha), asr);
        QCOMPARE(ModelTelemetry::refineLabel(identifier, alpha), refine);
    }

    void emptyRecordGivesTheBaseProperties() {
        const AnalyticsKit::AnalyticsEvent event =
            analyticsEvent(ProcessingMeta{}, AnalyticsPlatform::macos, QStringLiteral("Direct"), 2500, 12);
        QCOMPARE(event.name, QStringLiteral("voice_capture_completed"));
        QCOMPARE(*event.parameters, (QVariantMap{{"platform", "macos"},
                                                 {"asr_mode", "http"},
                                                 {"asr_provider", "backend-default"},
                                                 {"output_mode", "Direct"},
                                                 {"total_processing_ms", 0},
                                                 {"recording_duration_ms", 2500},
                                                 {"word_count", 12}}));
    }

    void fullRecord() {
        ProcessingMeta meta;
        meta.totalProcessingDuration = 1.2349;
        meta.refineDuration = 0.5;
        meta.asrNetworkDuration = 0.25;
        meta.ossTotalDuration = 0.1;
        meta.ossUploadDuration = 0.05;
        meta.audioStopDuration = 0.0129;
        meta.streamingConnectionDuration = 0.2;
        meta.streamingFirstPartialDuration = 0.3;
        meta.streamingCommitToFinalDuration = 0.4;
        meta.refineModelUsed = QStringLiteral("llm-b");
        meta.asrModelUsed = QStringLiteral("stream-c");
        meta.streamingSessionId = QStringLiteral("session-1");
        meta.streamingFailureReason = QStringLiteral("late");
        meta.streamingRecoveryTrigger = QStringLiteral("timeout");
        meta.logicalActionId = QStringLiteral("3f2a9c1e-7b4d-4e8a-9c21-0d5e6f7a8b9c");
        meta.detectedLanguages = QStringList{QStringLiteral("de"), QStringLiteral("en")};
        meta.streamingMode = true;
        meta.streamingUsedFallback = false;
        meta.streamingCommitSent = true;
        meta.streamingChunkCount = 12;
        meta.streamingPCMBytes = 76800;
        meta.streamingEncodedOggBytes = 9000;
        meta.streamingWireBytes = qint64(1) << 40;
        meta.debugInfo = QStringLiteral("never read");

        const AnalyticsKit::AnalyticsEvent event =
            analyticsEvent(meta, AnalyticsPlatform::macos, QStringLiteral("Chat"), 4000, 30,
                           AnalyticsCapturePurpose::dictation, TessimarCore::CaptureUsageContext::normal,
                           true, QStringLiteral("api.example.org"), QStringLiteral("llm.example.org"),
                           QStringLiteral("asr.example.org"));
        const QVariantMap& p = *event.parameters;
        QCOMPARE(p.value("asr_mode"), QVariant("streaming"));
        QCOMPARE(p.value("asr_provider"), QVariant("stream-c"));
        QCOMPARE(p.value("refine_model"), QVariant("llm-b"));
        QCOMPARE(p.value("total_processing_ms"), QVariant(1234));
        QCOMPARE(p.value("audio_stop_ms"), QVariant(12));
        QCOMPARE(p.value("refine_duration_ms"), QVariant(500));
        QCOMPARE(p.value("streaming_commit_to_final_ms"), QVariant(400));
        QCOMPARE(p.value("detected_language"), QVariant("de"));
        QCOMPARE(p.value("capture_purpose"), QVariant("dictation"));
        QCOMPARE(p.value("usage_context"), QVariant("normal"));
        QCOMPARE(p.value("activation_schema_version"), QVariant(1));
        QCOMPARE(p.value("streaming_chunk_count"), QVariant(12));
        QCOMPARE(p.value("streaming_wire_bytes"), QVariant(qint64(1) << 40));
        QCOMPARE(p.value("streaming_used_fallback"), QVariant(false));
        QCOMPARE(p.value("streaming_commit_sent"), QVariant(true));
        QCOMPARE(p.value("logical_action_id"), QVariant(*meta.logicalActionId));
        QCOMPARE(p.value("international_routing_enabled"), QVariant(true));
        QCOMPARE(p.value("asr_streaming_endpoint_host"), QVariant("asr.example.org"));
        QCOMPARE(p.size(), 34);
        QVERIFY(!p.contains("debug_info"));

        // What production lets through of it.
        const std::optional<AnalyticsKit::AnalyticsEvent> sent =
            AnalyticsKit::AnalyticsPrivacyPolicy(AnalyticsKit::AnalyticsPrivacyPolicy::production)
                .sanitizeEvent(event);
        QVERIFY(sent);
        QCOMPARE(*sent->parameters, (QVariantMap{{"logical_action_id", meta.logicalActionId->toUpper()},
                                                 {"usage_context", "normal"},
                                                 {"activation_schema_version", 1},
                                                 {"platform", "macos"},
                                                 {"output_mode", "Chat"},
                                                 {"total_processing_ms", 1234},
                                                 {"recording_duration_ms", 4000},
                                                 {"word_count", 30}}));
    }

    void streamingHostOnlyForStreamedDictations_data() {
        QTest::addColumn<std::optional<bool>>("streamingMode");
        QTest::newRow("absent") << std::optional<bool>();
        QTest::newRow("false") << std::optional<bool>(false);
    }

    void streamingHostOnlyForStreamedDictations() {
        QFETCH(std::optional<bool>, streamingMode);
        ProcessingMeta meta;
        meta.streamingMode = streamingMode;
        const QVariantMap p =
            *analyticsEvent(meta, AnalyticsPlatform::macos, QStringLiteral("Direct"), 1, 1, {}, {}, false,
                            QStringLiteral("api.example.org"), QStringLiteral("llm.example.org"),
                            QStringLiteral("asr.example.org"))
                 .parameters;
        QVERIFY(!p.contains("asr_streaming_endpoint_host"));
        QCOMPARE(p.value("api_endpoint_host"), QVariant("api.example.org"));
        QCOMPARE(p.value("accelerated_endpoint_host"), QVariant("llm.example.org"));
        QCOMPARE(p.value("asr_mode"), QVariant("http"));
    }

    void unusableDurationsAreLeftOut() {
        ProcessingMeta meta;
        meta.totalProcessingDuration = std::numeric_limits<double>::quiet_NaN();
        meta.refineDuration = std::numeric_limits<double>::infinity();
        meta.asrNetworkDuration = 1e12;
        meta.audioStopDuration = -0.0009;
        const QVariantMap p =
            *analyticsEvent(meta, AnalyticsPlatform::macos, QStringLiteral("Direct"), 1, 1).parameters;
        QCOMPARE(p.value("total_processing_ms"), QVariant(0));
        QVERIFY(!p.contains("refine_duration_ms"));
        QVERIFY(!p.contains("asr_network_ms"));
        QCOMPARE(p.value("audio_stop_ms"), QVariant(0));
    }

    void alphaBuildsReportModelNames() {
        ProcessingMeta meta;
        meta.asrModelUsed = QStringLiteral("vendor-large-v3");
        meta.refineModelUsed = QStringLiteral("house-model");
        QVariantMap p =
            *analyticsEvent(meta, AnalyticsPlatform::macos, QStringLiteral("Direct"), 1, 1).parameters;
        QCOMPARE(p.value("asr_provider"), QVariant("backend-default"));
        QCOMPARE(p.value("refine_model"), QVariant("backend-default"));
        setVariant(QStringLiteral("alpha"));
        p = *analyticsEvent(meta, AnalyticsPlatform::macos, QStringLiteral("Direct"), 1, 1).parameters;
        QCOMPARE(p.value("asr_provider"), QVariant("vendor-large-v3"));
        QCOMPARE(p.value("refine_model"), QVariant("house-model"));
    }
};

ORVO_TEST_MAIN(tst_DictationAnalytics)
#include "tst_DictationAnalytics.moc"
