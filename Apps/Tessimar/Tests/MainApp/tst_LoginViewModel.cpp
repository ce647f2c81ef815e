#include "LinkOpeningDesktop.h"
#include "RecordingAnalyticsProvider.h"
#include "SignInHarness.h"

#include <AnalyticsKit/Analytics.h>
#include <CommonAuth/AccountError.h>
#include <CommonKit/URLError.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <MainApp/Views/Links/LinkOpener.h>
#include <MainApp/Views/Login/LoginViewModel.h>

using CommonAuth::AccountError;
using CommonAuth::AccountLoginReceipt;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::LoginViewModel;
using OrvoKeyboard::AppRuntime::Mode;
using TestSupport::StandInReply;
using Step = LoginViewModel::Step;
using Rejection = CommonAuth::EmailVerificationRejection;

namespace {

// Each step of a sign-in asks the stand-in back end and the keyring: on a loaded machine each takes
// seconds.
constexpr int signInLimit = 30'000;

const QDateTime start = QDateTime::fromString(QStringLiteral("2025-03-04T09:15:02Z"), Qt::ISODate);
const QString ada = QStringLiteral("ada@example.org");
const QByteArray requestId = QByteArrayLiteral("3f2c8a1e-5b7d-4c9a-8e6f-0a1b2c3d4e5f");

StandInReply rejection(const QString& reason, const QString& action) {
    return StandInReply::serviceError(
        400, QStringLiteral("INVALID_VERIFICATION_CODE"), QStringLiteral("Nope"),
        {{QStringLiteral("details"), QJsonObject{{QStringLiteral("reason"), reason},
                                                 {QStringLiteral("action"), action},
                                                 {QStringLiteral("attempts_remaining"), 0}}}});
}

// A reply named by the test's table: "<reason>/<action>" of a refused code, an HTTP status, or "drop".
StandInReply scripted(const QString& name) {
    if (name == QLatin1String("drop"))
        return StandInReply::dropConnection();
    if (name.contains(QLatin1Char('/')))
        return rejection(name.section(QLatin1Char('/'), 0, 0), name.section(QLatin1Char('/'), 1))
            .withHeader("X-Request-Id", requestId);
    return StandInReply::serviceError(name.toInt(), QStringLiteral("FAILED"), QStringLiteral("x"))
        .withHeader("X-Request-Id", requestId);
}

template <typename Error>
std::exception_ptr error(Error value) {
    return std::make_exception_ptr(std::move(value));
}

// The sign-in window's model over the main program's account client and the stand-in service, with
// analytics of its own, a clock the test moves, and the window's two callbacks recorded.
struct Login {
    SignInHarness harness;
    AnalyticsKit::Analytics analytics;
    std::shared_ptr<RecordingAnalyticsProvider> provider = std::make_shared<RecordingAnalyticsProvider>();
    QDateTime now = start;
    QList<std::pair<std::optional<AccountLoginReceipt>, bool>> accepted;
    int completed = 0;
    std::shared_ptr<LoginViewModel> model;

    explicit Login(const QString& name, Mode mode = Mode::live)
        : harness(name) {
        analytics.configure({provider});
        model = LoginViewModel::make(
            [this](std::optional<AccountLoginReceipt> receipt, bool enabled) -> QCoro::Task<> {
                accepted.append({receipt, enabled});
                co_return;
            },
            [this] { ++completed; },
            LoginViewModel::Collaborators{harness.account.get(), &analytics, mode, [this] { return now; }});
    }

    int requests(const QString& route) const { return harness.backEnd.requestCount(route); }
    bool waitUntilSent() {
        return QTest::qWaitFor([this] { return !model->isSendingCode(); }, signInLimit);
    }
    // Sends a code to `address` from the address step and waits for its answer.
    bool sendCodeTo(const QString& address) {
        model->editEmail(address);
        model->sendCode(true);
        return model->isSendingCode() && waitUntilSent();
    }
    bool verify(const QString& code, int answers) {
        model->editCode(code);
        model->verifyCode();
        return harness.backEnd.waitForRequests(SignInHarness::loginRoute, answers) &&
               QTest::qWaitFor([this] { return !harness.account->isProcessing(); }, signInLimit);
    }
};

} // namespace

Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(OrvoKeyboard::AppRuntime::Mode)

// The sign-in window's two steps against the stand-in service: what enables each control, the order of
// each action, the staleness rules for answers of an attempt the user has left, the messages, the
// support record and the funnel's analytics.
class tst_LoginViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService); }

    void isValidCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        QTest::addRow("five digits are too few") << "12345" << false;
        QTest::addRow("six digits are a code") << "123456" << true;
        QTest::addRow("seven digits are too many") << "1234567" << false;
        QTest::addRow("six Arabic-Indic digits are a code")
            << QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666") << true;
        QTest::addRow("six full-width digits are a code")
            << QStringLiteral("\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16") << true;
        QTest::addRow("a trailing space is dropped for the check") << "123456 " << true;
        QTest::addRow("a leading tab and a no-break space are dropped")
            << QStringLiteral("\t123456\u00A0") << true;
        QTest::addRow("a trailing line break is not") << "123456\n" << false;
        QTest::addRow("a letter among six is not a code") << "12a456" << false;
        QTest::addRow("an inner space is not") << "123 456" << false;
        QTest::addRow("empty is not") << "" << false;
    }
    void isValidCode() {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        Login login(QStringLiteral("valid-code"));
        login.model->editEmail(ada);
        login.model->editCode(code);
        QCOMPARE(login.model->isValidCode(), valid);
        login.model->verifyCode();
        QCOMPARE(login.model->supportState().request.has_value(), valid);
        if (valid)
            QVERIFY(QTest::qWaitFor([&login] { return login.model->hasError(); }, signInLimit));
    }

    // A code typed with a trailing space is valid and sent exactly as typed; the address is sent trimmed.
    void theCodeIsSentAsTyped() {
        Login login(QStringLiteral("as-typed"));
        login.harness.backEnd.enqueue("POST", SignInHarness::loginRoute, rejection("invalid", "retry"));
        login.model->editEmail(QStringLiteral("  ada@example.org\n"));
        QVERIFY(login.verify(QStringLiteral("123456 "), 1));
        const auto body = login.harness.backEnd.requests(SignInHarness::loginRoute).first().jsonBody();
        QCOMPARE(body.value(QStringLiteral("code")).toString(), QStringLiteral("123456 "));
        QCOMPARE(body.value(QStringLiteral("email")).toString(), ada);
        QCOMPARE(login.model->supportState().request->email, ada);
        QVERIFY(QTest::qWaitFor([&login] { return login.model->hasError(); }, signInLimit));
    }

    void signIn() {
        Login login(QStringLiteral("sign-in"));
        login.model->appeared();
        QVERIFY(login.model->countdownTimer().isActive());
        QCOMPARE(login.model->countdownTimer().interval(), 1000);
        QVERIFY(login.sendCodeTo(QStringLiteral(" ada@example.org ")));
        QCOMPARE(login.model->step(), Step::code);
        QVERIFY(login.model->codeSent());
        QVERIFY(!login.model->hasError());
        QCOMPARE(login.model->remainingSeconds(), qint64(60));
        QCOMPARE(login.model->supportState().lastSend->outcome,
                 OrvoKeyboard::LoginSupportState::Outcome::succeeded);
        QCOMPARE(login.model->supportState().lastSend->response->httpStatus, std::optional<int>(200));
        QVERIFY(login.model->supportState().lastSend->response->requestID);

        QVERIFY(login.verify(QStringLiteral("123456"), 1));
        QVERIFY(QTest::qWaitFor([&login] { return login.completed == 1; }, signInLimit));
        QCOMPARE(login.accepted.size(), 1);
        QVERIFY(login.accepted.first().first);
        QVERIFY(login.accepted.first().first->matches(login.harness.account->accountInfo()->userId,
                                                      login.harness.account->currentCredentialGeneration()));
        QVERIFY(login.accepted.first().second);
        QVERIFY(login.harness.account->isLoggedIn());
        QVERIFY(!login.model->supportState().lastSend);
        QCOMPARE(login.provider->eventNames(), (QStringList{"auth_screen_viewed", "auth_code_requested",
                                                            "auth_code_sent", "auth_login_requested"}));
    }

    void handleError_data() {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("clearsCode");
        QTest::addRow("an invalid code")
            << error(AccountError::invalidCode(QStringLiteral("x"))) << "login.error.invalidCode" << false;
        QTest::addRow("a rejection asking to retry")
            << error(AccountError::verificationRejected(
                   {Rejection::Reason::invalid, Rejection::Action::retry, 2}))
            << "login.error.invalidCode" << false;
        QTest::addRow("a new code asked for after the last attempt")
            << error(AccountError::verificationRejected(
                   {Rejection::Reason::attemptsExhausted, Rejection::Action::requestNewCode, 0}))
            << "login.error.tooManyAttempts" << true;
        QTest::addRow("a new code asked for another reason")
            << error(AccountError::verificationRejected(
                   {Rejection::Reason::expiredOrMissing, Rejection::Action::requestNewCode, 0}))
            << "login.error.requestNewCode" << true;
        QTest::addRow("a rejection asking to retry later")
            << error(AccountError::verificationRejected(
                   {Rejection::Reason::rateLimited, Rejection::Action::retryLater, std::nullopt}))
            << "login.error.retryLater" << false;
        QTest::addRow("too many attempts")
            << error(AccountError::tooManyAttempts(30)) << "login.error.tooManyAttempts" << false;
        QTest::addRow("a network error around a cancelled URL error")
            << error(AccountError::networkError(error(CommonKit::URLError::cancelled())))
            << "login.error.network" << false;
        QTest::addRow("a network error around a timed-out URL error")
            << error(AccountError::networkError(
                   error(CommonKit::URLError(QNetworkReply::OperationCanceledError))))
            << "login.error.network" << false;
        QTest::addRow("an invalid address")
            << error(AccountError::invalidEmail()) << "login.error.invalidEmail" << false;
        QTest::addRow("an expired code")
            << error(AccountError::codeExpired()) << "login.error.invalidCode" << false;
        QTest::addRow("a failed send")
            << error(AccountError::codeSendFailed(QStringLiteral("x"))) << "login.error.generic" << false;
        QTest::addRow("a server error")
            << error(AccountError::serverError(500, QStringLiteral("x"))) << "login.error.generic" << false;
        QTest::addRow("an account that does not exist")
            << error(AccountError::accountNotFound()) << "login.error.generic" << false;
        QTest::addRow("an error that is no account error")
            << error(std::runtime_error("x")) << "login.error.generic" << false;
    }
    void handleError() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, key);
        QFETCH(bool, clearsCode);
        Login login(QStringLiteral("handle-error"));
        login.model->editCode(QStringLiteral("123456"));
        login.model->handleError(failure);
        QCOMPARE(login.model->errorMessageText(), TessimarCore::LocalizedStrings::localized(key));
        QCOMPARE(login.model->code().isEmpty(), clearsCode);
        QCOMPARE(LoginViewModel::errorKey(failure), key);
    }

    // Refusals of the service end in the banner, the support record and the funnel's reason.
    void refusedVerification_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("reason");
        QTest::addRow("a wrong code keeps the code") << "invalid/retry"
                                                     << "login.error.invalidCode"
                                                     << "123456"
                                                     << "invalid_input";
        QTest::addRow("attempts exhausted empties the code") << "attempts_exhausted/request_new_code"
                                                             << "login.error.tooManyAttempts"
                                                             << ""
                                                             << "invalid_input";
        QTest::addRow("an expired code asks for a new one") << "expired_or_missing/request_new_code"
                                                            << "login.error.requestNewCode"
                                                            << ""
                                                            << "invalid_input";
        QTest::addRow("retry later") << "rate_limited/retry_later"
                                     << "login.error.retryLater"
                                     << "123456"
                                     << "rate_limited";
        QTest::addRow("429") << "429"
                             << "login.error.tooManyAttempts"
                             << "123456"
                             << "rate_limited";
        QTest::addRow("a server failure") << "503"
                                          << "login.error.generic"
                                          << "123456"
                                          << "unavailable";
        QTest::addRow("a dropped connection") << "drop"
                                              << "login.error.network"
                                              << "123456"
                                              << "network";
    }
    void refusedVerification() {
        QFETCH(QString, reply);
        QFETCH(QString, key);
        QFETCH(QString, code);
        QFETCH(QString, reason);
        Login login(QStringLiteral("refused"));
        login.harness.backEnd.enqueue("POST", SignInHarness::loginRoute, scripted(reply));
        // The network layer sends a request again once when its connection closed unanswered.
        if (reply == QLatin1String("drop"))
            login.harness.backEnd.enqueue("POST", SignInHarness::loginRoute, scripted(reply));
        login.model->editEmail(ada);
        QVERIFY(login.verify(QStringLiteral("123456"), 1));
        QVERIFY(QTest::qWaitFor([&login] { return login.model->hasError(); }, signInLimit));
        QCOMPARE(login.model->errorMessageText(), TessimarCore::LocalizedStrings::localized(key));
        QCOMPARE(login.model->code(), code);
        QCOMPARE(login.provider->reasonOf(QStringLiteral("auth_login_failed")), reason);
        QVERIFY(login.model->supportState().failure);
        QCOMPARE(login.model->supportState().request->outcome,
                 OrvoKeyboard::LoginSupportState::Outcome::failed);
        QCOMPARE(login.accepted.size(), 0);
        if (reply != QLatin1String("drop"))
            QVERIFY(login.model->supportMailBody(false).contains(QString::fromLatin1(requestId)));
        // Typing in the code field removes the banner and the attempt.
        login.model->editCode(QStringLiteral("654321"));
        QVERIFY(!login.model->hasError());
        QVERIFY(!login.model->supportState().failure);
    }

    void aRefusedCodeRequest() {
        Login login(QStringLiteral("refused-send"));
        login.harness.backEnd.enqueue("POST", SignInHarness::sendCodeRoute,
                                      StandInReply::serviceError(429, QStringLiteral("RATE_LIMITED"),
                                                                 QStringLiteral("slow"),
                                                                 {{QStringLiteral("retry_after"), 42}})
                                          .withHeader("X-Request-Id", requestId));
        QVERIFY(login.sendCodeTo(ada));
        QCOMPARE(login.model->step(), Step::email);
        QCOMPARE(login.model->errorMessageText(),
                 TessimarCore::LocalizedStrings::localized(QStringLiteral("login.error.tooManyAttempts")));
        QCOMPARE(login.model->remainingSeconds(), qint64(42));
        QCOMPARE(login.provider->reasonOf(QStringLiteral("auth_code_failed")),
                 QStringLiteral("rate_limited"));
        const auto lastSend = *login.model->supportState().lastSend;
        QCOMPARE(lastSend.outcome, OrvoKeyboard::LoginSupportState::Outcome::failed);
        QCOMPARE(lastSend.response->requestID, QString::fromLatin1(requestId));
        // While the cooldown runs nothing is sent.
        login.model->sendCode(true);
        QVERIFY(!login.model->isSendingCode());
        QCOMPARE(login.requests(SignInHarness::sendCodeRoute), 1);
    }

    // The countdown of the typed address, read once a second.
    void theCountdownFollowsTheTypedAddress() {
        Login login(QStringLiteral("countdown"));
        QVERIFY(login.sendCodeTo(ada));
        login.model->goBackToEmail();
        QCOMPARE(login.model->remainingSeconds(), qint64(60));
        login.now = start.addMSecs(30'800);
        login.model->refreshCountdown();
        QCOMPARE(login.model->remainingSeconds(), qint64(30));
        login.model->editEmail(QStringLiteral("grace@example.org"));
        QCOMPARE(login.model->remainingSeconds(), qint64(0));
        login.model->editEmail(ada);
        QCOMPARE(login.model->remainingSeconds(), qint64(30));
        login.model->sendCode(true);
        QVERIFY(!login.model->isSendingCode());
        login.now = start.addSecs(60);
        login.model->refreshCountdown();
        QCOMPARE(login.model->remainingSeconds(), qint64(0));
        QVERIFY(login.sendCodeTo(ada));
        QCOMPARE(login.requests(SignInHarness::sendCodeRoute), 2);
    }

    void aResendStaysOnTheCodeStep() {
        Login login(QStringLiteral("resend"));
        login.model->editEmail(ada);
        login.model->haveCode();
        QCOMPARE(login.model->step(), Step::code);
        QVERIFY(!login.model->codeSent());
        login.model->editCode(QStringLiteral("111111"));
        QSignalSpy focus(login.model.get(), &LoginViewModel::focusRequested);
        login.model->sendCode(false);
        QVERIFY(login.waitUntilSent());
        QCOMPARE(login.model->step(), Step::code);
        QVERIFY(login.model->codeSent());
        QCOMPARE(login.model->code(), QString());
        QCOMPARE(focus.count(), 1);
        QCOMPARE(focus.first().first().value<LoginViewModel::Field>(), LoginViewModel::Field::code);
    }

    // An edit during a send: the cooldown of the address sent is recorded, but the window stays.
    void anEditDuringASend() {
        Login login(QStringLiteral("edit-during-send"));
        login.harness.backEnd.enqueue("POST", SignInHarness::sendCodeRoute, StandInReply::hold());
        login.model->editEmail(ada);
        login.model->sendCode(true);
        QVERIFY(login.harness.backEnd.waitForRequests(SignInHarness::sendCodeRoute, 1));
        login.model->editEmail(QStringLiteral("ada@example.com"));
        login.harness.backEnd.releaseHeld();
        QVERIFY(login.waitUntilSent());
        QCOMPARE(login.model->step(), Step::email);
        QVERIFY(!login.model->codeSent());
        QVERIFY(!login.model->supportState().lastSend);
        QCOMPARE(login.model->resendCooldown().remaining(ada, login.now), qint64(60));
        QCOMPARE(login.model->remainingSeconds(), qint64(0));
        QVERIFY(login.provider->eventNames().contains(QStringLiteral("auth_code_sent")));
    }

    void aStaleSendFailureShowsNothing() {
        Login login(QStringLiteral("stale-send-failure"));
        login.harness.backEnd.enqueue("POST", SignInHarness::sendCodeRoute, StandInReply::hold());
        login.model->editEmail(ada);
        login.model->sendCode(true);
        QVERIFY(login.harness.backEnd.waitForRequests(SignInHarness::sendCodeRoute, 1));
        login.model->editEmail(QStringLiteral("ada@example.com"));
        login.harness.backEnd.setHandler("POST", SignInHarness::sendCodeRoute, [](const auto&) {
            return StandInReply::serviceError(429, QStringLiteral("RATE_LIMITED"), QStringLiteral("slow"),
                                              {{QStringLiteral("retry_after"), 90}});
        });
        login.harness.backEnd.releaseHeld();
        QVERIFY(login.waitUntilSent());
        QVERIFY(!login.model->hasError());
        QVERIFY(!login.model->supportState().failure);
        QCOMPARE(login.model->resendCooldown().remaining(ada, login.now), qint64(90));
        QCOMPARE(login.provider->reasonOf(QStringLiteral("auth_code_failed")),
                 QStringLiteral("rate_limited"));
    }

    void anEditDuringAVerification_data() {
        QTest::addColumn<bool>("succeeds");
        QTest::addRow("drops its failure") << false;
        QTest::addRow("keeps its success") << true;
    }
    void anEditDuringAVerification() {
        QFETCH(bool, succeeds);
        Login login(QStringLiteral("edit-during-verify"));
        login.harness.backEnd.enqueue("POST", SignInHarness::loginRoute, StandInReply::hold());
        if (succeeds)
            QVERIFY(login.sendCodeTo(ada));
        else
            login.model->editEmail(ada);
        login.model->editCode(succeeds ? QStringLiteral("123456") : QStringLiteral("999999"));
        login.model->verifyCode();
        QVERIFY(login.harness.backEnd.waitForRequests(SignInHarness::loginRoute, 1));
        login.model->editCode(QStringLiteral("12345"));
        login.harness.backEnd.releaseHeld();
        QVERIFY(QTest::qWaitFor([&login] { return !login.harness.account->isProcessing(); }, signInLimit));
        if (succeeds) {
            QVERIFY(QTest::qWaitFor([&login] { return login.completed == 1; }, signInLimit));
            QCOMPARE(login.accepted.size(), 1);
            QVERIFY(login.harness.account->isLoggedIn());
        } else {
            QVERIFY(!login.model->hasError());
            QVERIFY(!login.model->supportState().failure);
            QVERIFY(!login.provider->eventNames().contains(QStringLiteral("auth_login_failed")));
            QCOMPARE(login.completed, 0);
        }
    }

    // Return in the code field may start a second verification; only the newest failure shows.
    void overlappingVerifications() {
        Login login(QStringLiteral("overlapping"));
        login.harness.backEnd.enqueue("POST", SignInHarness::loginRoute, StandInReply::hold());
        login.harness.backEnd.enqueue("POST", SignInHarness::loginRoute, StandInReply::hold());
        int answered = 0;
        login.harness.backEnd.setHandler("POST", SignInHarness::loginRoute, [&answered](const auto&) {
            return ++answered == 1 ? rejection("rate_limited", "retry_later") : rejection("invalid", "retry");
        });
        login.model->editEmail(ada);
        login.model->editCode(QStringLiteral("123456"));
        // The two go out on connections of their own, so the second is sent once the first has arrived:
        // the back end answers them in the order they came.
        login.model->submitCode();
        QVERIFY(login.harness.backEnd.waitForRequests(SignInHarness::loginRoute, 1));
        login.model->submitCode();
        QVERIFY(login.harness.backEnd.waitForRequests(SignInHarness::loginRoute, 2));
        login.harness.backEnd.releaseHeld();
        QVERIFY(QTest::qWaitFor([&login] { return login.model->hasError(); }, signInLimit));
        QVERIFY(QTest::qWaitFor([&login] { return !login.harness.account->isProcessing(); }, signInLimit));
        QCOMPARE(login.model->errorMessageText(),
                 TessimarCore::LocalizedStrings::localized(QStringLiteral("login.error.invalidCode")));
        QCOMPARE(login.provider->eventNames().count(QStringLiteral("auth_login_failed")), 1);
        QCOMPARE(login.provider->reasonOf(QStringLiteral("auth_login_failed")),
                 QStringLiteral("invalid_input"));
    }

    // Analytics is suppressed in a preview, in a unit-test run and when the account client answers
    // locally; the screen event goes once per model.
    void theAnalyticsGate_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("stub");
        QTest::addColumn<bool>("tracked");
        QTest::addRow("live tracks") << Mode::live << false << true;
        QTest::addRow("a stub account client tracks nothing") << Mode::live << true << false;
        QTest::addRow("a unit-test run tracks nothing") << Mode::unitTest << false << false;
        QTest::addRow("a preview tracks nothing") << Mode::preview << false << false;
    }
    void theAnalyticsGate() {
        QFETCH(Mode, mode);
        QFETCH(bool, stub);
        QFETCH(bool, tracked);
        Login login(QStringLiteral("gate"), mode);
        login.harness.account->setUseStub(stub);
        login.model->appeared();
        login.model->disappeared();
        login.model->appeared();
        QCOMPARE(login.model->hasTrackedExposure(), tracked);
        QVERIFY(login.sendCodeTo(ada));
        login.model->editCode(QStringLiteral("472916"));
        if (!stub)
            login.harness.backEnd.enqueue("POST", SignInHarness::loginRoute, rejection("invalid", "retry"));
        login.model->verifyCode();
        QVERIFY(QTest::qWaitFor([&login] { return login.model->hasError(); }, signInLimit));
        const QStringList expected{"auth_screen_viewed", "auth_code_requested", "auth_code_sent",
                                   "auth_login_requested", "auth_login_failed"};
        QCOMPARE(login.provider->eventNames(), tracked ? expected : QStringList());
    }

    // Switched off, the facade drops every event; the code events are still handed to it (so one sent
    // after analytics came back on arrives), the sign-in events are not even handed over.
    void analyticsSwitchedOff() {
        Login login(QStringLiteral("switched-off"));
        login.harness.backEnd.enqueue("POST", SignInHarness::sendCodeRoute, StandInReply::hold());
        login.harness.backEnd.enqueue("POST", SignInHarness::loginRoute, StandInReply::hold());
        login.harness.backEnd.setHandler("POST", SignInHarness::loginRoute,
                                         [](const auto&) { return rejection("invalid", "retry"); });
        login.analytics.setEnabled(false);
        login.model->editEmail(ada);
        login.model->sendCode(true);
        QVERIFY(login.harness.backEnd.waitForRequests(SignInHarness::sendCodeRoute, 1));
        login.model->editCode(QStringLiteral("123456"));
        login.model->verifyCode();
        QVERIFY(login.harness.backEnd.waitForRequests(SignInHarness::loginRoute, 1));
        login.analytics.setEnabled(true);
        login.harness.backEnd.releaseHeld();
        QVERIFY(QTest::qWaitFor([&login] { return login.model->hasError() && !login.model->isSendingCode(); },
                                signInLimit));
        QCOMPARE(login.provider->eventNames(), QStringList{"auth_code_sent"});
    }

    void theDistinctIdentifierChangedMidRequest_data() {
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<std::optional<QString>>("after");
        QTest::addColumn<bool>("tracked");
        const std::optional<QString> none;
        QTest::addRow("unchanged tracks")
            << std::optional<QString>("anon-1") << std::optional<QString>("anon-1") << true;
        QTest::addRow("both absent tracks") << none << none << true;
        QTest::addRow("changed tracks nothing")
            << std::optional<QString>("anon-1") << std::optional<QString>("user-2") << false;
        QTest::addRow("set meanwhile tracks nothing") << none << std::optional<QString>("user-2") << false;
    }
    void theDistinctIdentifierChangedMidRequest() {
        QFETCH(std::optional<QString>, before);
        QFETCH(std::optional<QString>, after);
        QFETCH(bool, tracked);
        Login login(QStringLiteral("distinct"));
        login.provider->distinct = before;
        login.harness.backEnd.enqueue("POST", SignInHarness::loginRoute, StandInReply::hold());
        login.harness.backEnd.setHandler("POST", SignInHarness::loginRoute,
                                         [](const auto&) { return rejection("invalid", "retry"); });
        login.model->editEmail(ada);
        login.model->editCode(QStringLiteral("123456"));
        login.model->verifyCode();
        QVERIFY(login.harness.backEnd.waitForRequests(SignInHarness::loginRoute, 1));
        login.provider->distinct = after;
        login.harness.backEnd.releaseHeld();
        QVERIFY(QTest::qWaitFor([&login] { return login.model->hasError(); }, signInLimit));
        QCOMPARE(login.provider->eventNames().contains(QStringLiteral("auth_login_failed")), tracked);
    }

    // The verification's task holds the model: the acceptance runs after the window dropped it.
    void theTasksOutliveTheWindow() {
        Login login(QStringLiteral("outlive"));
        login.harness.backEnd.enqueue("POST", SignInHarness::loginRoute, StandInReply::hold());
        QVERIFY(login.sendCodeTo(ada));
        login.model->editCode(QStringLiteral("123456"));
        login.model->verifyCode();
        QVERIFY(login.harness.backEnd.waitForRequests(SignInHarness::loginRoute, 1));
        const std::weak_ptr<LoginViewModel> held = login.model;
        login.model.reset();
        QVERIFY(!held.expired());
        login.harness.backEnd.releaseHeld();
        QVERIFY(QTest::qWaitFor([&login] { return login.completed == 1; }, signInLimit));
        QCOMPARE(login.accepted.size(), 1);
        QVERIFY(QTest::qWaitFor([&held] { return held.expired(); }, signInLimit));
    }

    void theHelpSheet() {
        Login login(QStringLiteral("help-sheet"));
        QVERIFY(login.sendCodeTo(ada));
        login.model->editCode(QStringLiteral("12"));
        login.model->openCodeHelp();
        QVERIFY(login.model->showsCodeHelp());
        // Escape closes it and changes nothing else.
        login.model->closeCodeHelp();
        QVERIFY(!login.model->showsCodeHelp());
        QCOMPARE(login.model->step(), Step::code);
        QCOMPARE(login.model->code(), QStringLiteral("12"));
        QVERIFY(login.model->codeSent());
        QVERIFY(login.model->supportState().lastSend);
        // Changing the address closes it and returns to the address step.
        login.model->openCodeHelp();
        login.model->changeEmailFromCodeHelp();
        QVERIFY(!login.model->showsCodeHelp());
        QCOMPARE(login.model->step(), Step::email);
        QCOMPARE(login.model->code(), QString());
        QVERIFY(!login.model->codeSent());
        QCOMPARE(login.model->email(), ada);
        QVERIFY(login.model->supportState().lastSend);
    }

    // The help sheet says the code was sent only after a send that succeeded.
    void theHelpSheetsAddressLine_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::newRow("a code sent") << "sent"
                                     << "We sent the code to ada@example.org";
        QTest::newRow("a code typed without a send") << "haveCode"
                                                     << "We send the code to ada@example.org";
        QTest::newRow("a resend that failed") << "resendFailed"
                                              << "We send the code to ada@example.org";
        QTest::newRow("a send that failed, then one that succeeded") << "failedThenSent"
                                                                     << "We sent the code to ada@example.org";
        QTest::newRow("back at the address step after a send") << "sentThenBack"
                                                               << "We send the code to ada@example.org";
    }
    void theHelpSheetsAddressLine() {
        QFETCH(QString, path);
        Login login(QStringLiteral("help-address-") + path);
        if (path == QLatin1String("haveCode")) {
            login.model->editEmail(ada);
            login.model->haveCode();
        } else if (path == QLatin1String("resendFailed")) {
            QVERIFY(login.sendCodeTo(ada));
            login.now = start.addSecs(61);
            login.harness.backEnd.enqueue("POST", SignInHarness::sendCodeRoute,
                                          scripted(QStringLiteral("400")));
            login.model->sendCode(false);
            QVERIFY(login.waitUntilSent());
            QVERIFY(login.model->hasError());
        } else if (path == QLatin1String("failedThenSent")) {
            login.harness.backEnd.enqueue("POST", SignInHarness::sendCodeRoute,
                                          scripted(QStringLiteral("400")));
            QVERIFY(login.sendCodeTo(ada));
            QCOMPARE(login.model->step(), Step::email);
            login.model->sendCode(true);
            QVERIFY(login.waitUntilSent());
        } else {
            QVERIFY(login.sendCodeTo(ada));
            if (path == QLatin1String("sentThenBack"))
                login.model->goBackToEmail();
        }
        login.model->openCodeHelp();
        QTEST(login.model->codeHelpAddressLine(), "line");
    }

    // The mail is written at the click: a reply that arrived while the sheet was open is in it.
    void theSupportMailIsComposedAtTheClick() {
        Login login(QStringLiteral("mail-at-click"));
        // A desktop whose mail program notes the mails it is given.
        LinkOpeningDesktop links;
        QVERIFY2(links.isReady(), qPrintable(links.failure()));
        links.installHandler({QStringLiteral("mailto")});
        QSignalSpy settled(&OrvoKeyboard::LinkOpener::shared(), &OrvoKeyboard::LinkOpener::settled);
        login.harness.backEnd.enqueue("POST", SignInHarness::sendCodeRoute, StandInReply::hold());
        login.harness.backEnd.setHandler("POST", SignInHarness::sendCodeRoute, [](const auto&) {
            return StandInReply::json(200, QJsonObject{{QStringLiteral("can_resend_after"), 60}})
                .withHeader("X-Request-Id", requestId);
        });
        login.model->editEmail(ada);
        login.model->haveCode();
        login.model->sendCode(false);
        login.model->openCodeHelp();
        QVERIFY(login.harness.backEnd.waitForRequests(SignInHarness::sendCodeRoute, 1));
        login.harness.backEnd.releaseHeld();
        QVERIFY(login.waitUntilSent());
        login.now = start.addSecs(5);
        login.model->contactSupportAboutMissingCode();
        QVERIFY(settled.wait(60'000));
        const QList<QUrl> mails = links.opened();
        QCOMPARE(mails.size(), 1);
        const QString body =
            QUrlQuery(mails.first()).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
        QCOMPARE(body, login.model->supportState().mailBody(ada, true, login.now));
        QVERIFY(body.contains(QString::fromLatin1(requestId)));
        QVERIFY(body.contains(QStringLiteral("2025-03-04T09:15:07Z")));
        QVERIFY(login.model->showsCodeHelp());
    }

    // Where no mail program can be started, the support page opens.
    void aFailingMailHandlerOpensTheSupportPage() {
        Login login(QStringLiteral("mail-fails"));
        // A desktop with a browser, which notes the pages it is given, and no mail program.
        LinkOpeningDesktop links;
        QVERIFY2(links.isReady(), qPrintable(links.failure()));
        links.installHandler({AppConfig::supportURL().scheme()});
        QSignalSpy settled(&OrvoKeyboard::LinkOpener::shared(), &OrvoKeyboard::LinkOpener::settled);
        login.model->editEmail(ada);
        login.model->contactSupport();
        QVERIFY(settled.wait(60'000));
        QCOMPARE(settled.first().at(1).toBool(), true);
        QCOMPARE(links.opened(), QList<QUrl>{AppConfig::supportURL()});
    }
};

ORVO_TEST_MAIN(tst_LoginViewModel)
#include "tst_LoginViewModel.moc"
