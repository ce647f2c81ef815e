#include <CommonAuth/AccountError.h>
#include <CommonAuth/AuthError.h>
#include <CommonAuth/EmailVerificationRejection.h>
#include <CommonAuth/FeedbackError.h>
#include <Shared/Support/ProgramLanguage.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <functional>

// The interface language both programs set at start-up, and what it makes of the texts of the packages
// below them.
class tst_ProgramLanguage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // A language with no translation of its own: every text is the English one.
        OrvoKeyboard::ProgramLanguage::apply(QStringLiteral("de"));
    }

    // The account, sign-in and feedback errors reach the screen as sentences, never as their keys.
    void serviceErrorsReadAsText_data() {
        using CommonAuth::AccountError;
        using CommonAuth::AuthError;
        using CommonAuth::FeedbackError;
        using Reason = CommonAuth::EmailVerificationRejection::Reason;
        const auto rejected = [](Reason reason) {
            CommonAuth::EmailVerificationRejection rejection;
            rejection.reason = reason;
            return AccountError::verificationRejected(rejection).errorDescription();
        };
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("description");
        QTest::addRow("sign-in without a network")
            << "error.auth.networkError" << AuthError::networkError({}).errorDescription();
        QTest::addRow("sign-in service failing")
            << "error.auth.serverError" << AuthError::serverError(500, {}).errorDescription();
        QTest::addRow("device blocked")
            << "error.auth.deviceBlocked" << AuthError::deviceBlocked({}).errorDescription();
        QTest::addRow("proof of work too slow")
            << "error.auth.timeout" << AuthError::powTimeout().errorDescription();
        QTest::addRow("session expired")
            << "error.auth.tokenExpired" << AuthError::tokenExpired().errorDescription();
        QTest::addRow("not signed in")
            << "error.auth.notLoggedIn" << AuthError::notLoggedIn().errorDescription();
        QTest::addRow("wrong code") << "error.account.invalidCode"
                                    << AccountError::invalidCode({}).errorDescription();
        QTest::addRow("code expired")
            << "error.account.codeExpired" << AccountError::codeExpired().errorDescription();
        QTest::addRow("code rejected as expired")
            << "error.account.codeExpired" << rejected(Reason::expiredOrMissing);
        QTest::addRow("code rejected after too many attempts")
            << "error.account.tooManyAttempts 0" << rejected(Reason::attemptsExhausted);
        QTest::addRow("code not sent")
            << "error.account.codeSendFailed" << AccountError::codeSendFailed({}).errorDescription();
        QTest::addRow("too many attempts, wait 30 s")
            << "error.account.tooManyAttempts %lld" << AccountError::tooManyAttempts(30).errorDescription();
        QTest::addRow("account service failing")
            << "error.account.serverError" << AccountError::serverError(500, {}).errorDescription();
        QTest::addRow("account without a network")
            << "error.account.networkError" << AccountError::networkError({}).errorDescription();
        QTest::addRow("account not configured")
            << "error.account.notConfigured" << AccountError::notConfigured().errorDescription();
        QTest::addRow("invalid e-mail address")
            << "error.account.invalidEmail" << AccountError::invalidEmail().errorDescription();
        QTest::addRow("feedback without a network")
            << "error.feedback.networkError" << FeedbackError::networkError({}).errorDescription();
        QTest::addRow("feedback unauthorised")
            << "error.feedback.unauthorized" << FeedbackError::unauthorized().errorDescription();
        QTest::addRow("feedback forbidden")
            << "error.feedback.forbidden" << FeedbackError::forbidden().errorDescription();
        QTest::addRow("feedback service failing")
            << "error.feedback.serverError" << FeedbackError::serverError(500, {}).errorDescription();
    }
    void serviceErrorsReadAsText() {
        QFETCH(QString, key);
        QFETCH(QString, description);
        QVERIFY(!description.isEmpty());
        QVERIFY2(description != key && !description.startsWith(QLatin1String("error.")),
                 qPrintable(description));
    }

    // The programs' own table still answers beside the packages' catalogue.
    void ownTextsStillAnswer() {
        const QStringList keys = TessimarCore::LocalizedStrings::sourceKeys();
        QVERIFY(!keys.isEmpty());
        for (const QString& key : keys)
            QVERIFY2(TessimarCore::LocalizedStrings::localized(key) != key, qPrintable(key));
    }
};

ORVO_TEST_MAIN(tst_ProgramLanguage)
#include "tst_ProgramLanguage.moc"
