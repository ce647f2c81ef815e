#include <CommonAuth/ASRError.h>
#include <CommonAuth/ASRRefineError.h>
#include <CommonAuth/AuthError.h>
#include <CommonAuth/LLMProxyError.h>
#include <CommonAuth/TempOSSError.h>
#include <CommonKit/URLError.h>
#include <TestSupport/TestMain.h>

#include <functional>

using namespace CommonAuth;
using CommonKit::URLError;

using Describe = std::function<QString()>;
Q_DECLARE_METATYPE(Describe)

namespace {
std::exception_ptr hostNotFound() {
    return std::make_exception_ptr(
        URLError(QNetworkReply::HostNotFoundError, QStringLiteral("Host not found")));
}
} // namespace

class tst_ServiceErrors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void descriptions_data() {
        QTest::addColumn<Describe>("describe");
        QTest::addColumn<QString>("text");

        QTest::newRow("auth server technical") << Describe([] {
            return AuthError::serverError(503, QStringLiteral("busy")).technicalDescription();
        }) << "Server error (503): busy";
        QTest::newRow("auth server key")
            << Describe([] { return AuthError::serverError(503, QStringLiteral("busy")).errorDescription(); })
            << "error.auth.serverError";
        QTest::newRow("auth timeout key")
            << Describe([] { return AuthError::powTimeout().errorDescription(); }) << "error.auth.timeout";
        QTest::newRow("auth storage key")
            << Describe([] { return AuthError::storageError().errorDescription(); })
            << "error.auth.serverError";
        QTest::newRow("auth network technical")
            << Describe([] { return AuthError::networkError(hostNotFound()).technicalDescription(); })
            << "Network error: Host not found";
        QTest::newRow("auth blocked technical") << Describe([] {
            return AuthError::deviceBlocked(QStringLiteral("abuse")).technicalDescription();
        }) << "Device blocked: abuse";
        QTest::newRow("auth not logged in")
            << Describe([] { return AuthError::notLoggedIn().technicalDescription(); })
            << "No account logged in.";

        QTest::newRow("asr server") << Describe([] {
            return ASRError::serverError(418, QStringLiteral("teapot")).errorDescription();
        }) << "Server error (418): teapot";
        QTest::newRow("asr network") << Describe([] {
            return ASRError::networkError(hostNotFound()).errorDescription();
        }) << "Network error: Host not found";
        QTest::newRow("asr format") << Describe([] {
            return ASRError::unsupportedAudioFormat(QStringLiteral("video/mp4")).errorDescription();
        }) << "Unsupported audio format: video/mp4";
        QTest::newRow("asr base64") << Describe([] {
            return ASRError::base64InputNotSupported().errorDescription();
        }) << "Base64 audio input is only supported by one provider";

        QTest::newRow("proxy rate limited") << Describe([] {
            return LLMProxyError::rateLimited(QStringLiteral("slow down")).errorDescription();
        }) << "Rate limited: slow down";
        QTest::newRow("proxy decoding")
            << Describe([] { return LLMProxyError::decodingError(hostNotFound()).errorDescription(); })
            << "Failed to decode response: Host not found";

        QTest::newRow("asr-refine unsupported") << Describe([] {
            return ASRRefineError::unsupported(QStringLiteral("route_http_404")).errorDescription();
        }) << "ASR-Refine unavailable (route_http_404)";
        QTest::newRow("asr-refine proxy") << Describe([] {
            return ASRRefineError::proxy(LLMProxyError::unauthorized()).errorDescription();
        }) << "Unauthorized - token expired or invalid";

        QTest::newRow("upload too large 50 MB")
            << Describe([] { return TempOSSError::fileTooLarge(52428800).errorDescription(); })
            << "File too large. Maximum size is 50 MB";
        QTest::newRow("upload too large rounds down")
            << Describe([] { return TempOSSError::fileTooLarge(3145727).errorDescription(); })
            << "File too large. Maximum size is 2 MB";
        QTest::newRow("upload too large below one MB")
            << Describe([] { return TempOSSError::fileTooLarge(1048575).errorDescription(); })
            << "File too large. Maximum size is 0 MB";
        QTest::newRow("upload failed") << Describe([] {
            return TempOSSError::uploadFailed(QStringLiteral("OSS returned status 403")).errorDescription();
        }) << "Upload failed: OSS returned status 403";
        QTest::newRow("upload server") << Describe([] {
            return TempOSSError::serverError(500, QStringLiteral("Unknown error")).errorDescription();
        }) << "Server error (500): Unknown error";
    }

    void descriptions() {
        QFETCH(Describe, describe);
        QFETCH(QString, text);
        QCOMPARE(describe(), text);
    }

    void asrRefineReasonsAndFallback_data() {
        QTest::addColumn<std::function<ASRRefineError()>>("error");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("fallsBack");

        const auto row = [](const char* name, ASRRefineError error, const char* reason, bool fallsBack) {
            QTest::newRow(name) << std::function<ASRRefineError()>([error] { return error; })
                                << QString::fromLatin1(reason) << fallsBack;
        };
        row("unsupported", ASRRefineError::unsupported(QStringLiteral("audio_ref")), "unsupported_audio_ref",
            true);
        row("not configured", ASRRefineError::notConfigured(), "not_configured", true);
        row("still processing", ASRRefineError::stillProcessing(), "still_processing", false);
        row("proxy 500", ASRRefineError::proxy(LLMProxyError::serverError(500, {})), "server_500", true);
        row("proxy 503", ASRRefineError::proxy(LLMProxyError::serverError(503, {})), "server_503", false);
        row("proxy not configured", ASRRefineError::proxy(LLMProxyError::notConfigured()),
            "proxy_not_configured", true);
        row("proxy rate limited", ASRRefineError::proxy(LLMProxyError::rateLimited({})), "rate_limited",
            false);
        row("proxy network", ASRRefineError::proxy(LLMProxyError::networkError(nullptr)), "network_error",
            false);
        row("proxy unauthorized", ASRRefineError::proxy(LLMProxyError::unauthorized()), "unauthorized",
            false);
        row("proxy invalid", ASRRefineError::proxy(LLMProxyError::invalidResponse()), "invalid_response",
            false);
        row("proxy decoding", ASRRefineError::proxy(LLMProxyError::decodingError(nullptr)), "decoding_error",
            false);
    }

    void asrRefineReasonsAndFallback() {
        QFETCH(std::function<ASRRefineError()>, error);
        QFETCH(QString, reason);
        QFETCH(bool, fallsBack);
        QCOMPARE(error().stableReason(), reason);
        QCOMPARE(error().shouldFallBackToLegacy(), fallsBack);
    }

    void equality() {
        QVERIFY(ASRError::serverError(500, QStringLiteral("a")) ==
                ASRError::serverError(500, QStringLiteral("a")));
        QVERIFY(!(ASRError::serverError(500, QStringLiteral("a")) ==
                  ASRError::serverError(501, QStringLiteral("a"))));
        QVERIFY(ASRError::unauthorized() == ASRError::unauthorized());
        const auto cause = hostNotFound();
        const auto network = ASRError::networkError(cause);
        QVERIFY(!(network == network));
        QVERIFY(!(ASRError::networkError(cause) == ASRError::networkError(cause)));

        QVERIFY(TempOSSError::unauthorized() == TempOSSError::unauthorized());
        QVERIFY(TempOSSError::fileTooLarge(5) == TempOSSError::fileTooLarge(5));
        QVERIFY(!(TempOSSError::fileTooLarge(5) == TempOSSError::fileTooLarge(6)));
        QVERIFY(!(TempOSSError::networkError(cause) == TempOSSError::networkError(cause)));
    }

    void codesFollowCaseOrder() {
        QCOMPARE(AuthError::storageError().errorCode(), 10);
        QCOMPARE(AuthError::networkError(nullptr).errorCode(), 0);
        QCOMPARE(AuthError::tokenExpired().errorDomain(), QStringLiteral("CommonAuth::AuthError"));
    }
};

ORVO_TEST_MAIN(tst_ServiceErrors)
#include "tst_ServiceErrors.moc"
