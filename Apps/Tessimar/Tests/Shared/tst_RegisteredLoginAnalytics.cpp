#include <CommonAuth/AccountError.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/URLError.h>
#include <Shared/Analytics/RegisteredLoginAnalytics.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <stdexcept>

using AnalyticsKit::AuthFunnelFailure;
using CommonAuth::AccountError;
using CommonAuth::AuthError;
using CommonKit::URLError;
using Rejection = CommonAuth::EmailVerificationRejection;

namespace {

template <typename Error>
std::exception_ptr error(Error value) {
    return std::make_exception_ptr(std::move(value));
}

std::exception_ptr rejection(Rejection::Action action) {
    return error(AccountError::verificationRejected(Rejection{Rejection::Reason::invalid, action, 2}));
}

std::exception_ptr networkAround(std::exception_ptr underlying) {
    return error(AccountError::networkError(std::move(underlying)));
}

} // namespace

Q_DECLARE_METATYPE(std::exception_ptr)

// The reason the sign-in funnel's failure events report, for every error a request can end with.
class tst_RegisteredLoginAnalytics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void failureReason_data() {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("reason");
        QTest::addRow("the task was cancelled") << error(CommonKit::CancelledError()) << "cancelled";
        QTest::addRow("a URL request we cancelled") << error(URLError::cancelled()) << "cancelled";
        QTest::addRow("a URL request that timed out")
            << error(URLError(QNetworkReply::OperationCanceledError)) << "network";
        QTest::addRow("a URL request that found no host")
            << error(URLError(QNetworkReply::HostNotFoundError)) << "network";
        QTest::addRow("an invalid code")
            << error(AccountError::invalidCode(QStringLiteral("Wrong"))) << "invalid_input";
        QTest::addRow("a rejection asking to retry later")
            << rejection(Rejection::Action::retryLater) << "rate_limited";
        QTest::addRow("a rejection asking to retry")
            << rejection(Rejection::Action::retry) << "invalid_input";
        QTest::addRow("a rejection asking for a new code")
            << rejection(Rejection::Action::requestNewCode) << "invalid_input";
        QTest::addRow("a failed send")
            << error(AccountError::codeSendFailed(QStringLiteral("x"))) << "unavailable";
        QTest::addRow("too many attempts") << error(AccountError::tooManyAttempts(60)) << "rate_limited";
        QTest::addRow("an authentication error")
            << error(AccountError::authError(AuthError::networkError(error(URLError::cancelled()))))
            << "unavailable";
        QTest::addRow("a server error")
            << error(AccountError::serverError(503, QStringLiteral("x"))) << "unavailable";
        QTest::addRow("a network error around a cancelled URL error")
            << networkAround(error(URLError::cancelled())) << "cancelled";
        QTest::addRow("a network error around a timed-out URL error")
            << networkAround(error(URLError(QNetworkReply::OperationCanceledError))) << "network";
        QTest::addRow("a network error around a cancelled task")
            << networkAround(error(CommonKit::CancelledError())) << "cancelled";
        QTest::addRow("a network error around another network error")
            << networkAround(networkAround(error(URLError::cancelled()))) << "cancelled";
        QTest::addRow("a network error around an unknown error")
            << networkAround(error(std::runtime_error("x"))) << "network";
        QTest::addRow("a network error around nothing") << networkAround(nullptr) << "network";
        QTest::addRow("an invalid address") << error(AccountError::invalidEmail()) << "invalid_input";
        QTest::addRow("an expired code") << error(AccountError::codeExpired()) << "invalid_input";
        QTest::addRow("not configured") << error(AccountError::notConfigured()) << "unavailable";
        QTest::addRow("the token could not be stored")
            << error(AccountError::tokenInjectionFailed()) << "unavailable";
        QTest::addRow("an unknown account") << error(AccountError::accountNotFound()) << "unavailable";
        QTest::addRow("an unusable answer") << error(AccountError::invalidResponse()) << "unavailable";
        QTest::addRow("anything else") << error(std::runtime_error("x")) << "unavailable";
    }
    void failureReason() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, reason);
        QCOMPARE(AnalyticsKit::rawValue(OrvoKeyboard::RegisteredLoginAnalytics::failureReason(failure)),
                 reason);
    }
};

ORVO_TEST_MAIN(tst_RegisteredLoginAnalytics)
#include "tst_RegisteredLoginAnalytics.moc"
