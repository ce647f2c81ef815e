#include <CommonAuth/ASRError.h>
#include <CommonAuth/ASRRefineError.h>
#include <CommonAuth/AuthError.h>
#include <CommonAuth/LLMProxyError.h>
#include <CommonAuth/TempOSSError.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/URLError.h>
#include <CommonLLM/LLMError.h>
#include <TessimarCore/Errors/AudioInputPreparationFailure.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Errors/StreamingASRError.h>
#include <TessimarCore/Models/RefineValidationError.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TestSupport/TestMain.h>

#include <functional>
#include <stdexcept>

using namespace TessimarCore;
using CommonAuth::ASRError;
using CommonAuth::ASRRefineError;
using CommonAuth::AuthError;
using CommonAuth::LLMProxyError;
using CommonAuth::TempOSSError;
using CommonKit::URLError;
using CommonLLM::LLMError;

using ErrorFactory = std::function<std::exception_ptr()>;
Q_DECLARE_METATYPE(ErrorFactory)

namespace {

template <typename E>
ErrorFactory raise(E error) {
    return [error] { return std::make_exception_ptr(error); };
}

std::exception_ptr urlError(QNetworkReply::NetworkError code) {
    return std::make_exception_ptr(URLError(code));
}

const QString self = QStringLiteral("self");
const QString none;

} // namespace

class tst_ErrorClassification : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void classifiesEveryKind_data() {
        QTest::addColumn<ErrorFactory>("error");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<bool>("fallbackable");
        QTest::addColumn<QString>("key");
        // "self", none, or the detail string of the error the classification is about.
        QTest::addColumn<QString>("underlying");

        const QString unstable = QStringLiteral("error.networkUnstable");
        const QString unavailable = QStringLiteral("error.networkUnavailable");
        const QString timeout = QStringLiteral("error.networkTimeout");
        const QString generic = QStringLiteral("error.popup.description");
        const QString notAuthenticated = QStringLiteral("error.notAuthenticated");

        QTest::newRow("clamshell") << raise(AudioInputPreparationFailure::clamshellNoInput()) << "audioInput"
                                   << false << false << "error.clamshellNoAudioInput" << none;

        QTest::newRow("url cancelled by us")
            << raise(URLError::cancelled()) << "cancelled" << false << false << "" << self;
        QTest::newRow("url aborted by Qt's time-out")
            << raise(URLError(QNetworkReply::OperationCanceledError)) << "network" << true << true << unstable
            << self;
        QTest::newRow("url no network") << raise(URLError(QNetworkReply::NetworkSessionFailedError))
                                        << "network" << true << true << unavailable << self;
        QTest::newRow("url host not found") << raise(URLError(QNetworkReply::HostNotFoundError)) << "network"
                                            << true << true << unavailable << self;
        QTest::newRow("url refused") << raise(URLError(QNetworkReply::ConnectionRefusedError)) << "network"
                                     << true << true << unavailable << self;
        QTest::newRow("url tls") << raise(URLError(QNetworkReply::SslHandshakeFailedError)) << "network"
                                 << true << true << unavailable << self;
        QTest::newRow("url timed out is unstable, not a time-out")
            << raise(URLError(QNetworkReply::TimeoutError)) << "network" << true << true << unstable << self;
        QTest::newRow("url connection lost") << raise(URLError(QNetworkReply::RemoteHostClosedError))
                                             << "network" << true << true << unstable << self;

        QTest::newRow("refine empty") << raise(RefineValidationError(RefineValidationReason::emptyRefine))
                                      << "server" << true << false << "error.refineEmpty" << self;
        QTest::newRow("refine too long") << raise(RefineValidationError(RefineValidationReason::tooLong))
                                         << "server" << true << false << "error.refineFailed" << self;

        QTest::newRow("auth token expired")
            << raise(AuthError::tokenExpired()) << "auth" << false << false << notAuthenticated << self;
        QTest::newRow("auth not logged in")
            << raise(AuthError::notLoggedIn()) << "auth" << false << false << notAuthenticated << self;
        QTest::newRow("auth pow timeout")
            << raise(AuthError::powTimeout()) << "unknown" << false << false << generic << none;
        QTest::newRow("auth network error")
            << raise(AuthError::networkError(urlError(QNetworkReply::HostNotFoundError))) << "unknown"
            << false << false << generic << none;

        QTest::newRow("streaming connection failed")
            << raise(StreamingASRError::connectionFailed(QStringLiteral("refused"))) << "network" << true
            << true << unstable << self;
        QTest::newRow("streaming disconnect") << raise(StreamingASRError::unexpectedDisconnect()) << "network"
                                              << true << true << unstable << self;
        QTest::newRow("streaming ready timeout") << raise(StreamingASRError::sessionReadyTimeout())
                                                 << "network" << true << true << timeout << self;
        QTest::newRow("streaming pre-commit timeout") << raise(StreamingASRError::preCommitFinalTimeout())
                                                      << "network" << true << true << timeout << self;
        QTest::newRow("streaming final timeout")
            << raise(StreamingASRError::finalResultTimeout()) << "network" << true << true << timeout << self;
        QTest::newRow("streaming not configured")
            << raise(StreamingASRError::notConfigured()) << "unknown" << false << false << generic << self;
        QTest::newRow("streaming dictionary sentinel")
            << raise(
                   StreamingASRError::serverError(QStringLiteral("dictionary_sentinel"), QStringLiteral("x")))
            << "noSpeech" << true << false << "error.noSpeechDetected" << self;
        QTest::newRow("streaming account required")
            << raise(StreamingASRError::serverError(QStringLiteral("registered_account_required"), {}))
            << "auth" << false << false << notAuthenticated << self;
        QTest::newRow("streaming code compared exactly")
            << raise(StreamingASRError::serverError(QStringLiteral("Dictionary_Sentinel"), {})) << "server"
            << true << true << generic << self;

        QTest::newRow("asr network of url")
            << raise(ASRError::networkError(urlError(QNetworkReply::NetworkSessionFailedError))) << "network"
            << true << true << unavailable << self;
        QTest::newRow("asr network of other error")
            << raise(ASRError::networkError(std::make_exception_ptr(std::runtime_error("boom")))) << "network"
            << true << true << unstable << self;
        QTest::newRow("asr network cancelled")
            << raise(ASRError::networkError(std::make_exception_ptr(URLError::cancelled()))) << "cancelled"
            << false << false << "" << self;
        QTest::newRow("asr unauthorized")
            << raise(ASRError::unauthorized()) << "auth" << false << false << notAuthenticated << self;
        QTest::newRow("asr bad request") << raise(ASRError::badRequest(QStringLiteral("x"))) << "server"
                                         << true << true << generic << self;
        QTest::newRow("asr unavailable")
            << raise(ASRError::serviceUnavailable()) << "server" << true << true << generic << self;
        QTest::newRow("asr base64") << raise(ASRError::base64InputNotSupported()) << "server" << true << true
                                    << generic << self;

        QTest::newRow("asr-refine proxy unauthorized")
            << raise(ASRRefineError::proxy(LLMProxyError::unauthorized())) << "auth" << false << false
            << notAuthenticated << "CommonAuth::LLMProxyError(5)";
        QTest::newRow("asr-refine proxy network")
            << raise(ASRRefineError::proxy(
                   LLMProxyError::networkError(urlError(QNetworkReply::HostNotFoundError))))
            << "network" << true << true << unavailable << "CommonAuth::LLMProxyError(3)";
        QTest::newRow("asr-refine still processing")
            << raise(ASRRefineError::stillProcessing()) << "unknown" << false << false << generic << none;
        QTest::newRow("asr-refine unsupported")
            << raise(ASRRefineError::unsupported(QStringLiteral("audio_ref"))) << "unknown" << false << false
            << generic << none;

        QTest::newRow("upload network")
            << raise(TempOSSError::networkError(urlError(QNetworkReply::TimeoutError))) << "network" << true
            << true << unstable << self;
        QTest::newRow("upload unauthorized")
            << raise(TempOSSError::unauthorized()) << "auth" << false << false << notAuthenticated << self;
        QTest::newRow("upload too large")
            << raise(TempOSSError::fileTooLarge(10)) << "server" << true << true << generic << self;

        QTest::newRow("proxy network")
            << raise(LLMProxyError::networkError(nullptr)) << "network" << true << true << unstable << self;
        QTest::newRow("proxy unauthorized")
            << raise(LLMProxyError::unauthorized()) << "auth" << false << false << notAuthenticated << self;
        QTest::newRow("proxy server") << raise(LLMProxyError::serverError(500, QStringLiteral("x")))
                                      << "server" << true << true << generic << self;
        QTest::newRow("proxy decoding")
            << raise(LLMProxyError::decodingError(nullptr)) << "server" << true << true << generic << self;
        QTest::newRow("proxy not configured")
            << raise(LLMProxyError::notConfigured()) << "server" << true << true << generic << self;
        QTest::newRow("proxy invalid")
            << raise(LLMProxyError::invalidResponse()) << "server" << true << true << generic << self;

        QTest::newRow("llm cancelled")
            << raise(LLMError::cancelled()) << "cancelled" << false << false << "" << self;
        QTest::newRow("llm timeout") << raise(LLMError::timeout()) << "network" << true << true << timeout
                                     << self;
        QTest::newRow("llm network is a server failure") << raise(LLMError::networkError(QStringLiteral("x")))
                                                         << "server" << true << true << generic << self;
        QTest::newRow("llm switch failed")
            << raise(LLMError::providerSwitchFailed(std::nullopt, CommonLLM::ProviderType::proxy,
                                                    QStringLiteral("x")))
            << "server" << true << true << generic << self;
        QTest::newRow("llm not configured")
            << raise(LLMError::providerNotConfigured()) << "server" << true << true << generic << self;
        QTest::newRow("llm unauthorized asks for a sign-in, not a retry")
            << raise(LLMError::unauthorized(QStringLiteral("x"))) << "auth" << false << false
            << notAuthenticated << self;
        QTest::newRow("transcription wraps llm unauthorized")
            << raise(TranscriptionError::transcriptionFailed(
                   QStringLiteral("x"), std::make_exception_ptr(LLMError::unauthorized(QStringLiteral("y")))))
            << "auth" << false << false << notAuthenticated << "CommonLLM::LLMError(15)";

        QTest::newRow("transcription wraps asr network")
            << raise(TranscriptionError::recordingFailed(
                   QStringLiteral("x"), std::make_exception_ptr(ASRError::networkError(
                                            urlError(QNetworkReply::NetworkSessionFailedError)))))
            << "network" << true << true << unavailable << "CommonAuth::ASRError(6)";
        QTest::newRow("transcription wraps a wrapper")
            << raise(TranscriptionError::unknown(
                   QStringLiteral("x"),
                   std::make_exception_ptr(TranscriptionError::transcriptionFailed(
                       QStringLiteral("y"), std::make_exception_ptr(ASRError::unauthorized())))))
            << "auth" << false << false << notAuthenticated << "CommonAuth::ASRError(9)";
        QTest::newRow("transcription failed alone")
            << raise(TranscriptionError::transcriptionFailed(QStringLiteral("x"))) << "unknown" << true
            << false << generic << self;
        QTest::newRow("transcription not authorized")
            << raise(TranscriptionError::notAuthorized()) << "permission" << false << false
            << "error.microphoneNotAuthorized" << self;
        QTest::newRow("transcription no audio input")
            << raise(TranscriptionError::noAudioInput()) << "audioInput" << false << false
            << "error.noAudioInput" << self;
        QTest::newRow("transcription cancelled")
            << raise(TranscriptionError::cancelled()) << "cancelled" << false << false << "" << self;
        QTest::newRow("transcription invalidated")
            << raise(TranscriptionError::sessionInvalidated()) << "cancelled" << false << false << "" << self;
        QTest::newRow("transcription not supported")
            << raise(TranscriptionError::notSupported()) << "unknown" << true << false << generic << self;
        QTest::newRow("transcription unsupported locale")
            << raise(TranscriptionError::unsupportedLocale(QLocale(QStringLiteral("fr_FR")))) << "unknown"
            << true << false << generic << self;

        QTest::newRow("foreign std error")
            << ErrorFactory([] { return std::make_exception_ptr(std::runtime_error("x")); }) << "unknown"
            << false << false << generic << none;
        QTest::newRow("decoding error") << raise(CommonKit::DecodingError(QStringLiteral("x"))) << "unknown"
                                        << false << false << generic << none;
        QTest::newRow("not a std exception") << ErrorFactory([] { return std::make_exception_ptr(42); })
                                             << "unknown" << false << false << generic << none;
    }

    void classifiesEveryKind() {
        QFETCH(ErrorFactory, error);
        QFETCH(QString, category);
        QFETCH(bool, retryable);
        QFETCH(bool, fallbackable);
        QFETCH(QString, key);
        QFETCH(QString, underlying);

        const std::exception_ptr thrown = error();
        const ErrorClassification classification = classifyError(thrown);
        QCOMPARE(classification.category.rawValue(), category);
        QCOMPARE(classification.isRetryable, retryable);
        QCOMPARE(classification.isFallbackable, fallbackable);
        QCOMPARE(classification.displayKey, key);
        if (underlying == self)
            QVERIFY(classification.underlying == thrown);
        else if (underlying.isEmpty())
            QVERIFY(!classification.underlying);
        else
            QCOMPARE(errorDetailString(classification.underlying), underlying);
    }

    void classifiesAValueLikeItsPointer() {
        const auto classification = classifyError(AuthError::tokenExpired());
        QCOMPARE(classification.category, ErrorCategory::auth);
        QCOMPARE(errorDetailString(classification.underlying), QStringLiteral("CommonAuth::AuthError(7)"));
    }

    void detailStrings_data() {
        QTest::addColumn<ErrorFactory>("error");
        QTest::addColumn<QString>("detail");
        QTest::newRow("url error") << raise(URLError(QNetworkReply::HostNotFoundError)) << "URLError(-1003)";
        QTest::newRow("own enumeration")
            << raise(StreamingASRError::finalResultTimeout()) << "TessimarCore::StreamingASRError(5)";
        QTest::newRow("transcription looks through its cause")
            << raise(TranscriptionError::transcriptionFailed(QStringLiteral("x"),
                                                             urlError(QNetworkReply::HostNotFoundError)))
            << "URLError(-1003)";
        QTest::newRow("transcription without cause")
            << raise(TranscriptionError::transcriptionFailed(QStringLiteral("x")))
            << "TessimarCore::TranscriptionError(2)";
        QTest::newRow("foreign error")
            << ErrorFactory([] { return std::make_exception_ptr(std::runtime_error("disk full")); })
            << "runtime_error.disk full";
    }

    void detailStrings() {
        QFETCH(ErrorFactory, error);
        QFETCH(QString, detail);
        QCOMPARE(errorDetailString(error()), detail);
    }

    void categoryRawValues() {
        for (const ErrorCategory category : ErrorCategory::allCases())
            QCOMPARE(ErrorCategory::fromRawValue(category.rawValue()), std::optional(category));
        QCOMPARE(ErrorCategory::fromRawValue(QStringLiteral("noSpeech")),
                 std::optional(ErrorCategory(ErrorCategory::noSpeech)));
        QVERIFY(!ErrorCategory::fromRawValue(QStringLiteral("NoSpeech")));
    }
};

ORVO_TEST_MAIN(tst_ErrorClassification)
#include "tst_ErrorClassification.moc"
