#pragma once

#include <CommonAuth/AccountLoginReceipt.h>
#include <Shared/Config/AppRuntime.h>
#include <Shared/Login/LoginCodeCooldown.h>
#include <Shared/Login/LoginSupportState.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace AnalyticsKit {
class Analytics;
struct AnalyticsEvent;
} // namespace AnalyticsKit
namespace CommonAuth {
class AccountClient;
}

namespace OrvoKeyboard {

// The sign-in window's state: the two steps (address, then the mailed code), what enables each control,
// the resend countdown per address, the error message, the support record and the funnel's analytics.
// Each code request and each verification runs as a task that holds this model until it ends, so its
// last steps (the identification after an accepted code) run even when the window stopped showing the
// sign-in meanwhile. An answer of an attempt the user has left (an edit, going back, a newer request) is
// stale: it still records its cooldown and its analytics, but shows nothing; a sign-in that succeeded is
// never stale. Made with make() (tasks hold it through shared ownership). Main thread only.
class LoginViewModel : public QObject, public std::enable_shared_from_this<LoginViewModel> {
    Q_OBJECT
    Q_PROPERTY(QString email READ email NOTIFY emailChanged)
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isValidEmail READ isValidEmail NOTIFY emailChanged)
    Q_PROPERTY(bool showsInvalidEmailHint READ showsInvalidEmailHint NOTIFY emailChanged)
    Q_PROPERTY(bool isValidCode READ isValidCode NOTIFY codeChanged)
    Q_PROPERTY(bool isSendingCode READ isSendingCode NOTIFY isSendingCodeChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY codeSentChanged)
    Q_PROPERTY(bool showsCodeHelp READ showsCodeHelp NOTIFY showsCodeHelpChanged)
    // The help sheet's address line: "We sent the code to …" only after a send that succeeded; before
    // one, or after one that failed, "We send the code to …".
    Q_PROPERTY(QString codeHelpAddressLine READ codeHelpAddressLine NOTIFY codeHelpAddressLineChanged)
    Q_PROPERTY(qint64 remainingSeconds READ remainingSeconds NOTIFY remainingSecondsChanged)
    Q_PROPERTY(QString productName READ productName CONSTANT)

public:
    enum class Step { email, code };
    Q_ENUM(Step)
    enum class Field { email, code };
    Q_ENUM(Field)

    // Awaited once the service accepted the code, with its receipt (none in stub mode) and whether
    // analytics is on at that moment.
    using AcceptedAction = std::function<QCoro::Task<>(std::optional<CommonAuth::AccountLoginReceipt>, bool)>;

    struct Collaborators {
        // Default: AccountClient::shared().
        CommonAuth::AccountClient* account = nullptr;
        // Default: Analytics::shared().
        AnalyticsKit::Analytics* analytics = nullptr;
        // Default: AppRuntime::mode(). Outside the live mode no funnel event is sent.
        std::optional<AppRuntime::Mode> mode;
        // Default: the current time.
        std::function<QDateTime()> now;
    };

    static std::shared_ptr<LoginViewModel>
    make(AcceptedAction onLoginAccepted, std::function<void()> onLoginComplete, Collaborators collaborators);
    ~LoginViewModel() override;

    QString email() const { return m_email; }
    QString code() const { return m_code; }
    Step step() const { return m_step; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }
    bool isValidEmail() const;
    bool showsInvalidEmailHint() const;
    // Six numeric characters of any script once blanks and tabs around are dropped; the code is sent as
    // typed.
    bool isValidCode() const;
    bool isSendingCode() const { return m_isSendingCode; }
    bool isProcessing() const;
    bool codeSent() const { return m_codeSent; }
    bool showsCodeHelp() const { return m_showsCodeHelp; }
    QString codeHelpAddressLine() const;
    qint64 remainingSeconds() const { return m_remainingSeconds; }
    bool hasTrackedExposure() const { return m_hasTrackedExposure; }
    const LoginSupportState& supportState() const { return m_supportState; }
    const LoginCodeCooldown& resendCooldown() const { return m_resendCooldown; }
    const QTimer& countdownTimer() const { return m_countdown; }

    QString productName() const;
    // The text of a localisation key, its " %@" placeholders filled with `arguments` in order.
    Q_INVOKABLE QString text(const QString& key, const QStringList& arguments = {}) const;

    // The window shows the sign-in: sends the screen event once per model and starts the countdown.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    // The user changed a field's text (the model's own changes are not edits).
    Q_INVOKABLE void editEmail(const QString& text);
    Q_INVOKABLE void editCode(const QString& text);
    // Return in the address field, or in the code field.
    Q_INVOKABLE void submitEmail();
    Q_INVOKABLE void submitCode();
    // `navigate` from the address step; false for a resend from the code step.
    Q_INVOKABLE void sendCode(bool navigate);
    Q_INVOKABLE void verifyCode();
    // "I already have a code": to the code step without sending.
    Q_INVOKABLE void haveCode();
    Q_INVOKABLE void goBackToEmail();
    Q_INVOKABLE void openCodeHelp();
    // The help sheet's close button or Escape.
    Q_INVOKABLE void closeCodeHelp();
    // The help sheet's change-address button.
    Q_INVOKABLE void changeEmailFromCodeHelp();
    // The error banner's contact-support button, and the help sheet's: the body is written at the click.
    Q_INVOKABLE void contactSupport();
    Q_INVOKABLE void contactSupportAboutMissingCode();
    QString supportMailBody(bool missingCode) const;
    // The legal footer's links.
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openTerms();
    // Reads the countdown of the typed address again (the 1 s timer calls it).
    Q_INVOKABLE void refreshCountdown();

    // Turns a failure into the message shown (and, for a code that can no longer be used, clears it).
    void handleError(const std::exception_ptr& error);
    // The message key handleError() shows for `error`.
    static QString errorKey(const std::exception_ptr& error);

Q_SIGNALS:
    void emailChanged();
    void codeChanged();
    void stepChanged();
    void errorMessageChanged();
    void isSendingCodeChanged();
    void isProcessingChanged();
    void codeSentChanged();
    void codeHelpAddressLineChanged();
    void showsCodeHelpChanged();
    void remainingSecondsChanged();
    void focusRequested(OrvoKeyboard::LoginViewModel::Field field);

private:
    LoginViewModel(AcceptedAction onLoginAccepted, std::function<void()> onLoginComplete,
                   Collaborators collaborators);

    bool suppressesAnalytics() const;
    bool isAnalyticsEnabled() const;
    std::optional<QString> distinctId() const;
    void track(const AnalyticsKit::AnalyticsEvent& event);
    QDateTime now() const { return m_now(); }
    void setCode(const QString& code);
    void setStep(Step step);
    void setErrorMessage(const std::optional<QString>& message);
    void setIsSendingCode(bool value);
    void setCodeSent(bool value);
    void setLastSendSucceeded(bool value);
    void setShowsCodeHelp(bool value);
    QCoro::Task<> sendCodeTask(QString address, QUuid generation, bool tracks, bool navigate);
    QCoro::Task<> verifyTask(QString address, QString code, QUuid generation, bool tracks,
                             std::optional<QString> distinctId);

    AcceptedAction m_onLoginAccepted;
    std::function<void()> m_onLoginComplete;
    QPointer<CommonAuth::AccountClient> m_account;
    // Both outlive the model in the program; a test's may go first.
    QPointer<AnalyticsKit::Analytics> m_analytics;
    AppRuntime::Mode m_mode;
    std::function<QDateTime()> m_now;

    QString m_email;
    QString m_code;
    bool m_hasTrackedExposure = false;
    LoginSupportState m_supportState;
    std::optional<QString> m_errorMessage;
    Step m_step = Step::email;
    LoginCodeCooldown m_resendCooldown;
    bool m_isSendingCode = false;
    bool m_showsCodeHelp = false;
    bool m_codeSent = false;
    // The latest send that was still current when it ended succeeded; cleared back at the address step.
    bool m_lastSendSucceeded = false;
    qint64 m_remainingSeconds = 0;
    QTimer m_countdown;
};

} // namespace OrvoKeyboard
