#include <CommonAuth/AccountError.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/URLError.h>
#include <Shared/Login/LoginSupportState.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <stdexcept>

using CommonAuth::AccountError;
using CommonAuth::AuthError;
using CommonAuth::EmailAuthResponseContext;
using OrvoKeyboard::LoginSupportFailure;
using OrvoKeyboard::LoginSupportState;
using Rejection = CommonAuth::EmailVerificationRejection;
using Reason = LoginSupportFailure::Reason;
using Step = LoginSupportFailure::Step;
using Outcome = LoginSupportState::Outcome;

namespace {

const QDateTime start = QDateTime::fromString(QStringLiteral("2025-03-04T09:15:02Z"), Qt::ISODate);
const QDateTime later = QDateTime::fromString(QStringLiteral("2025-03-04T09:17:45.678Z"), Qt::ISODate);
const QString ada = QStringLiteral("ada@example.org");
const QByteArray requestId = QByteArrayLiteral("3f2c8a1e-5b7d-4c9a-8e6f-0a1b2c3d4e5f");
const QString requestIdLine = QStringLiteral("Request ID: 3f2c8a1e-5b7d-4c9a-8e6f-0a1b2c3d4e5f");

template <typename Error>
std::exception_ptr error(Error value) {
    return std::make_exception_ptr(std::move(value));
}

std::exception_ptr rejection(Rejection::Action action,
                             Rejection::Reason reason = Rejection::Reason::invalid) {
    return error(AccountError::verificationRejected(Rejection{reason, action, std::nullopt}));
}

std::exception_ptr wrappedUrlError(CommonKit::URLError urlError) {
    return error(AccountError::networkError(error(std::move(urlError))));
}

QStringList lines(const QString& body) {
    return body.split(QStringLiteral("\r\n"));
}

// A record whose code request for `address` was answered and then failed.
LoginSupportState failedSend(const QString& address, const std::exception_ptr& failure) {
    LoginSupportState state;
    const QUuid generation = state.beginRequest(address, Step::sendCode, start);
    state.recordResponse(EmailAuthResponseContext(503, requestId), generation);
    state.recordFailure(failure, Step::sendCode, generation, start.addSecs(1));
    return state;
}

} // namespace

Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(std::optional<int>)

// The sign-in window's support record: how failures are classified, how the six steps change it, and the
// mail body written from it.
class tst_LoginSupportState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void classification_data() {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<int>("reason");
        QTest::addColumn<std::optional<int>>("httpStatus");
        QTest::addColumn<QString>("reasonText");
        const std::optional<int> none;
        QTest::addRow("an invalid code") << error(AccountError::invalidCode(QStringLiteral("Wrong")))
                                         << int(Reason::invalidCode) << none << "login.error.invalidCode";
        QTest::addRow("a rejection asking to retry later reads as too many attempts")
            << rejection(Rejection::Action::retryLater) << int(Reason::rateLimited) << none
            << "login.error.tooManyAttempts";
        QTest::addRow("a rejection asking for a new code reads as an invalid code")
            << rejection(Rejection::Action::requestNewCode, Rejection::Reason::attemptsExhausted)
            << int(Reason::invalidCode) << none << "login.error.invalidCode";
        QTest::addRow("a rejection asking to retry")
            << rejection(Rejection::Action::retry) << int(Reason::invalidCode) << none
            << "login.error.invalidCode";
        QTest::addRow("a failed send") << error(AccountError::codeSendFailed(QStringLiteral("x")))
                                       << int(Reason::unknown) << none << "login.error.generic";
        QTest::addRow("too many attempts")
            << error(AccountError::tooManyAttempts(30)) << int(Reason::rateLimited) << none
            << "login.error.tooManyAttempts";
        QTest::addRow("an authentication network error")
            << error(AccountError::authError(AuthError::networkError(error(std::runtime_error("x")))))
            << int(Reason::network) << none << "login.error.network";
        QTest::addRow("an authentication server error 503")
            << error(AccountError::authError(AuthError::serverError(503, QStringLiteral("x"))))
            << int(Reason::unknown) << std::optional<int>(503) << "login.error.generic";
        QTest::addRow("an authentication server error 302")
            << error(AccountError::authError(AuthError::serverError(302, QStringLiteral("x"))))
            << int(Reason::unknown) << none << "login.error.generic";
        QTest::addRow("another authentication error")
            << error(AccountError::authError(AuthError::powTimeout())) << int(Reason::unknown) << none
            << "login.error.generic";
        QTest::addRow("a server error 400")
            << error(AccountError::serverError(400, QStringLiteral("x"))) << int(Reason::unknown)
            << std::optional<int>(400) << "login.error.generic";
        QTest::addRow("a server error 503")
            << error(AccountError::serverError(503, QStringLiteral("x"))) << int(Reason::unknown)
            << std::optional<int>(503) << "login.error.generic";
        QTest::addRow("a server error 599")
            << error(AccountError::serverError(599, QStringLiteral("x"))) << int(Reason::unknown)
            << std::optional<int>(599) << "login.error.generic";
        QTest::addRow("a server error 399 has no HTTP line")
            << error(AccountError::serverError(399, QStringLiteral("x"))) << int(Reason::unknown) << none
            << "login.error.generic";
        QTest::addRow("a server error 302 has no HTTP line")
            << error(AccountError::serverError(302, QStringLiteral("x"))) << int(Reason::unknown) << none
            << "login.error.generic";
        QTest::addRow("a server error 600 has no HTTP line")
            << error(AccountError::serverError(600, QStringLiteral("x"))) << int(Reason::unknown) << none
            << "login.error.generic";
        QTest::addRow("an account network error") << wrappedUrlError(CommonKit::URLError::cancelled())
                                                  << int(Reason::network) << none << "login.error.network";
        QTest::addRow("an invalid address")
            << error(AccountError::invalidEmail()) << int(Reason::invalidEmail) << none
            << "login.error.invalidEmail";
        QTest::addRow("an expired code") << error(AccountError::codeExpired()) << int(Reason::invalidCode)
                                         << none << "login.error.invalidCode";
        QTest::addRow("not configured")
            << error(AccountError::notConfigured()) << int(Reason::unknown) << none << "login.error.generic";
        QTest::addRow("an unknown account") << error(AccountError::accountNotFound()) << int(Reason::unknown)
                                            << none << "login.error.generic";
        QTest::addRow("an unusable answer") << error(AccountError::invalidResponse()) << int(Reason::unknown)
                                            << none << "login.error.generic";
        QTest::addRow("a timed-out URL error")
            << error(CommonKit::URLError(QNetworkReply::OperationCanceledError)) << int(Reason::network)
            << none << "login.error.network";
        QTest::addRow("a not-connected URL error")
            << error(CommonKit::URLError(QNetworkReply::UnknownNetworkError)) << int(Reason::network) << none
            << "login.error.network";
        QTest::addRow("a cancelled URL error") << error(CommonKit::URLError::cancelled())
                                               << int(Reason::network) << none << "login.error.network";
        QTest::addRow("a cancelled task")
            << error(CommonKit::CancelledError()) << int(Reason::unknown) << none << "login.error.generic";
        QTest::addRow("any other error")
            << error(std::runtime_error("x")) << int(Reason::unknown) << none << "login.error.generic";
    }
    void classification() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(int, reason);
        QFETCH(std::optional<int>, httpStatus);
        QFETCH(QString, reasonText);
        const LoginSupportFailure classified(failure, Step::login, later);
        QCOMPARE(int(classified.reason), reason);
        QCOMPARE(classified.httpStatus, httpStatus);
        QCOMPARE(classified.step, Step::login);
        QCOMPARE(classified.observedAt, later);
        QCOMPARE(classified.localizedReason(), TessimarCore::LocalizedStrings::localized(reasonText));
    }

    // The failure form for a code request the service refused: the whole body, line by line.
    void theFailureFormOfARefusedCodeRequest() {
        const LoginSupportState state =
            failedSend(QStringLiteral("  ada@example.org\n"),
                       error(AccountError::serverError(503, QStringLiteral("x"))));
        const QString body = state.mailBody(QStringLiteral(" ada@example.org "), false, later);
        QCOMPARE(lines(body), (QStringList{
                                  "Please describe the problem above this line.",
                                  "",
                                  "---",
                                  "Reported at: 2025-03-04T09:17:45Z",
                                  "E-mail: ada@example.org",
                                  "Last code request: 2025-03-04T09:15:02Z",
                                  "Code request result: failed",
                                  "HTTP: 503",
                                  "Request ID: 3f2c8a1e-5b7d-4c9a-8e6f-0a1b2c3d4e5f",
                                  "",
                                  "Step: Send Code",
                                  "Reason: Something went wrong. Please try again.",
                                  "Observed at: 2025-03-04T09:15:03Z",
                                  "HTTP: 503",
                                  "HTTP: 503",
                                  "Request ID: 3f2c8a1e-5b7d-4c9a-8e6f-0a1b2c3d4e5f",
                              }));
        QVERIFY(!body.endsWith(QLatin1Char('\n')));
        QCOMPARE(body.count(QStringLiteral("\r\n")), body.count(QLatin1Char('\n')));
    }

    // The missing-code form never holds the failure; it says where the mail comes from instead.
    void theMissingCodeFormAgainstTheFailureForm() {
        const LoginSupportState state =
            failedSend(ada, error(AccountError::serverError(503, QStringLiteral("x"))));
        const QStringList missing = lines(state.mailBody(ada, true, later));
        const QStringList failure = lines(state.mailBody(ada, false, later));
        const QString source = QStringLiteral("Sent from: code did not arrive");
        QCOMPARE(missing.at(3), source);
        QVERIFY(!failure.contains(source));
        QVERIFY(!missing.contains(QStringLiteral("Step: Send Code")));
        QVERIFY(failure.contains(QStringLiteral("Step: Send Code")));
        QCOMPARE(missing.count(QStringLiteral("HTTP: 503")), 1);
    }

    void theAddressLine_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("hasAddressLine");
        const QString domain = QStringLiteral("@example.org");
        QTest::addRow("254 characters are usable")
            << QString(254 - domain.size(), QLatin1Char('a')) + domain << true;
        QTest::addRow("255 characters are not")
            << QString(255 - domain.size(), QLatin1Char('a')) + domain << false;
        QTest::addRow("254 characters with blanks around are usable")
            << QStringLiteral("  ") + QString(254 - domain.size(), QLatin1Char('a')) + domain +
                   QStringLiteral("\n")
            << true;
        QTest::addRow("a tab inside is not") << "ada\t@example.org" << false;
        QTest::addRow("a control character inside is not")
            << QStringLiteral("ada\u0007x@example.org") << false;
        QTest::addRow("a format character inside is not")
            << QStringLiteral("ada\u200Bx@example.org") << false;
        QTest::addRow("an address without a domain dot is not") << "ada@example" << false;
        QTest::addRow("an empty address is not") << "" << false;
    }
    void theAddressLine() {
        QFETCH(QString, typed);
        QFETCH(bool, hasAddressLine);
        const QStringList body = lines(LoginSupportState().mailBody(typed, true, later));
        const QString addressLine = QStringLiteral("E-mail: ") + typed.trimmed();
        QCOMPARE(body.contains(addressLine), hasAddressLine);
        QVERIFY(body.contains(QStringLiteral("No code was requested for this address in this window.")));
    }

    void theLastSendOfAnotherAddress_data() {
        QTest::addColumn<QString>("sentTo");
        QTest::addColumn<bool>("reported");
        QTest::addRow("the same address is reported") << ada << true;
        QTest::addRow("the same address with blanks around is reported") << "\tada@example.org  " << true;
        QTest::addRow("another address gives the no-send line") << "grace@example.org" << false;
        QTest::addRow("another letter case gives the no-send line") << "Ada@example.org" << false;
    }
    void theLastSendOfAnotherAddress() {
        QFETCH(QString, sentTo);
        QFETCH(bool, reported);
        LoginSupportState state;
        const QUuid generation = state.beginRequest(sentTo, Step::sendCode, start);
        state.recordSendSuccess(generation);
        const QStringList body = lines(state.mailBody(ada, true, later));
        QVERIFY(body.contains(QStringLiteral("E-mail: ada@example.org")));
        QCOMPARE(body.contains(QStringLiteral("Code request result: sent")), reported);
        QCOMPARE(body.contains(QStringLiteral("No code was requested for this address in this window.")),
                 !reported);
    }

    void responseLines_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("status and request id") << 200 << requestId << QStringList{"HTTP: 200", requestIdLine};
        QTest::addRow("only a request id") << 0 << requestId << QStringList{requestIdLine};
        QTest::addRow("only a status") << 429 << QByteArray() << QStringList{"HTTP: 429"};
    }
    void responseLines() {
        QFETCH(int, status);
        QFETCH(QByteArray, header);
        QFETCH(QStringList, expected);
        LoginSupportState state;
        const QUuid generation = state.beginRequest(ada, Step::sendCode, start);
        state.recordResponse(EmailAuthResponseContext(
                                 status, header.isEmpty() ? std::nullopt : std::optional<QByteArray>(header)),
                             generation);
        const QStringList body = lines(state.mailBody(ada, true, later));
        QCOMPARE(body.mid(body.indexOf(QStringLiteral("Code request result: pending")) + 1), expected);
    }

    void noReplyGivesNoResponseLines() {
        LoginSupportState state;
        state.beginRequest(ada, Step::sendCode, start);
        const QStringList body = lines(state.mailBody(ada, true, later));
        QCOMPARE(body.last(), QStringLiteral("Code request result: pending"));
    }

    // A failure shows only for the current request of the same address.
    void aFailureOfAnotherRequestIsLeftOut_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("withRequest");
        QTest::addColumn<bool>("shown");
        QTest::addRow("the same address shows it") << ada << true << true;
        QTest::addRow("no current request leaves it out") << ada << false << false;
        QTest::addRow("another address leaves it out") << "grace@example.org" << true << false;
    }
    void aFailureOfAnotherRequestIsLeftOut() {
        QFETCH(QString, typed);
        QFETCH(bool, withRequest);
        QFETCH(bool, shown);
        LoginSupportState state;
        const QUuid generation = withRequest ? state.beginRequest(ada, Step::login, start) : state.generation;
        state.recordFailure(error(AccountError::invalidCode({})), Step::login, generation, later);
        QVERIFY(state.failure);
        const QStringList body = lines(state.mailBody(typed, false, later));
        QCOMPARE(body.contains(QStringLiteral("Step: Verify")), shown);
    }

    // Login attempts keep the latest code request; the answer of a superseded attempt changes nothing.
    void theStepsKeepTheLatestCodeRequest() {
        LoginSupportState state;
        const QUuid send = state.beginRequest(ada, Step::sendCode, start);
        state.recordResponse(EmailAuthResponseContext(200, requestId), send);
        state.recordSendSuccess(send);
        const LoginSupportState::Request sent = *state.lastSend;
        QCOMPARE(sent.outcome, Outcome::succeeded);

        state.clearAttempt();
        const QUuid login = state.beginRequest(ada, Step::login, later);
        QVERIFY(login != send);
        state.recordResponse(EmailAuthResponseContext(400, std::nullopt), login);
        state.recordFailure(error(AccountError::invalidCode({})), Step::login, login, later);
        QCOMPARE(state.request->outcome, Outcome::failed);
        QCOMPARE(state.request->response, EmailAuthResponseContext(400, std::nullopt));
        QCOMPARE(*state.lastSend, sent);

        // Late answers of the code request.
        const LoginSupportState before = state;
        state.recordResponse(EmailAuthResponseContext(500, std::nullopt), send);
        state.recordSendSuccess(send);
        state.recordFailure(error(AccountError::tooManyAttempts(5)), Step::sendCode, send, later);
        QCOMPARE(state.generation, before.generation);
        QCOMPARE(state.request, before.request);
        QCOMPARE(state.failure, before.failure);
        QCOMPARE(state.lastSend, before.lastSend);

        state.clearAll();
        QVERIFY(!state.lastSend && !state.request && !state.failure);
    }

    void aSuccessIsRecordedOnlyForACodeRequest() {
        LoginSupportState state;
        const QUuid login = state.beginRequest(ada, Step::login, start);
        state.recordSendSuccess(login);
        QCOMPARE(state.request->outcome, Outcome::pending);
        QVERIFY(!state.lastSend);
    }
};

ORVO_TEST_MAIN(tst_LoginSupportState)
#include "tst_LoginSupportState.moc"
