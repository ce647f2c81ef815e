#include <CommonKit/URLError.h>
#include <CommonLLM/LLMError.h>
#include <TestSupport/TestMain.h>

#include <limits>

using namespace CommonLLM;
using CommonKit::URLError;

class tst_LLMError : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void descriptions_data() {
        QTest::addColumn<LLMError>("error");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("suggestion");

        QTest::newRow("rate limited 2.9 s")
            << LLMError::rateLimited(2.9) << "Rate limited. Retry after 2 seconds."
            << "Wait 2 seconds before retrying";
        QTest::newRow("rate limited") << LLMError::rateLimited() << "Rate limited. Please try again later."
                                      << "Wait a moment before retrying";
        QTest::newRow("rate limited infinite")
            << LLMError::rateLimited(std::numeric_limits<double>::infinity())
            << "Rate limited. Please try again later."
            << "Wait a moment before retrying";
        QTest::newRow("server") << LLMError::serverError(502, QStringLiteral("bad gateway"))
                                << "Server error (502): bad gateway" << QString();
        QTest::newRow("unauthorized") << LLMError::unauthorized(QStringLiteral("check your key"))
                                      << "Server error (401): check your key" << QString();
        QTest::newRow("switch without from")
            << LLMError::providerSwitchFailed(std::nullopt, ProviderType::proxy, QStringLiteral("offline"))
            << "Failed to switch from 'none' to 'proxy': offline" << QString();
        QTest::newRow("switch with from")
            << LLMError::providerSwitchFailed(ProviderType::direct, ProviderType::local, QStringLiteral("x"))
            << "Failed to switch from 'direct' to 'local': x" << QString();
        QTest::newRow("not available") << LLMError::providerNotAvailable(ProviderType::mock)
                                       << "Provider 'mock' is not available" << QString();
        QTest::newRow("network") << LLMError::networkError(QStringLiteral("down")) << "Network error: down"
                                 << "Check your internet connection and try again";
        QTest::newRow("cancelled") << LLMError::cancelled() << "Request was cancelled" << QString();
        QTest::newRow("timeout") << LLMError::timeout() << "Request timed out"
                                 << "Try again with a shorter prompt or increase timeout";
    }

    void descriptions() {
        QFETCH(LLMError, error);
        QFETCH(QString, description);
        QFETCH(QString, suggestion);
        QCOMPARE(error.errorDescription(), description);
        QCOMPARE(error.recoverySuggestion().value_or(QString()), suggestion);
    }

    void retryable_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("retryable");
        for (const int status : {429, 500, 501, 503})
            QTest::addRow("%d", status) << status << true;
        for (const int status : {400, 404, 499})
            QTest::addRow("%d", status) << status << false;
    }

    void retryable() {
        QFETCH(int, status);
        QFETCH(bool, retryable);
        QCOMPARE(LLMError::serverError(status, {}).isRetryable(), retryable);
    }

    void classificationFlags() {
        QVERIFY(LLMError::timeout().isRetryable());
        QVERIFY(!LLMError::cancelled().isRetryable());
        QVERIFY(LLMError::rateLimited(1.0).isRetryable());
        QVERIFY(LLMError::invalidRequest({}).isUserError());
        QVERIFY(LLMError::contentFiltered({}).isUserError());
        QVERIFY(!LLMError::unknown({}).isUserError());
        // A refused credential is neither retried nor the user's input at fault.
        const LLMError unauthorized = LLMError::unauthorized({});
        QVERIFY(!unauthorized.isRetryable());
        QVERIFY(!unauthorized.isUserError());
        QCOMPARE(unauthorized.statusCode(), 401);
    }

    void equality() {
        QVERIFY(!(LLMError::rateLimited() == LLMError::rateLimited(1.0)));
        QVERIFY(LLMError::rateLimited(1.0) == LLMError::rateLimited(1.0));
        QVERIFY(!(LLMError::cancelled() == LLMError::timeout()));
        QVERIFY(!(LLMError::unauthorized(QStringLiteral("x")) ==
                  LLMError::serverError(401, QStringLiteral("x"))));
        QVERIFY(LLMError::providerSwitchFailed(std::nullopt, ProviderType::proxy, {}) ==
                LLMError::providerSwitchFailed(std::nullopt, ProviderType::proxy, {}));
        QVERIFY(!(LLMError::providerSwitchFailed(ProviderType::stub, ProviderType::proxy, {}) ==
                  LLMError::providerSwitchFailed(std::nullopt, ProviderType::proxy, {})));
    }

    void fromNetworkFailure_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<LLMError>("expected");
        QTest::newRow("timed out") << int(QNetworkReply::TimeoutError) << LLMError::timeout();
        QTest::newRow("aborted by Qt's time-out")
            << int(QNetworkReply::OperationCanceledError) << LLMError::timeout();
        QTest::newRow("not connected") << int(QNetworkReply::NetworkSessionFailedError)
                                       << LLMError::networkError(QStringLiteral("No internet connection"));
        QTest::newRow("connection lost") << int(QNetworkReply::TemporaryNetworkFailureError)
                                         << LLMError::networkError(QStringLiteral("No internet connection"));
        QTest::newRow("host not found")
            << int(QNetworkReply::HostNotFoundError)
            << LLMError::networkError(QStringLiteral("Host example.invalid not found"));
    }

    void fromNetworkFailure() {
        QFETCH(int, code);
        QFETCH(LLMError, expected);
        const URLError failure(static_cast<QNetworkReply::NetworkError>(code),
                               QStringLiteral("Host example.invalid not found"));
        QVERIFY(LLMError::from(failure) == expected);
    }

    void fromOurCancellation() { QVERIFY(LLMError::from(URLError::cancelled()) == LLMError::cancelled()); }

    void providerTypes() {
        QCOMPARE(ProviderType::allCases().size(), std::size_t(5));
        QCOMPARE(ProviderType::fromRawValue(QStringLiteral("proxy")),
                 std::optional(ProviderType(ProviderType::proxy)));
        QVERIFY(!ProviderType::fromRawValue(QStringLiteral("Proxy")));
    }
};

ORVO_TEST_MAIN(tst_LLMError)
#include "tst_LLMError.moc"
