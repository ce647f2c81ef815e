#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/AnalyticsEvent.h>
#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AccountError.h>
#include <CommonAuth/EmailLoginAddress.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Analytics/RegisteredLoginAnalytics.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QQmlEngine>
#include <QTextBoundaryFinder>

#include <MainApp/Views/Links/LinkOpener.h>
#include <MainApp/Views/Login/LoginSupportMail.h>
#include <MainApp/Views/Login/LoginViewModel.h>

namespace OrvoKeyboard {

namespace {

using CommonAuth::AccountError;
using CommonAuth::EmailLoginAddress;
using SupportStep = LoginSupportFailure::Step;
using AnalyticsKit::AnalyticsEvent;

// Blanks of any script and tabs; line breaks stay.
bool isBlank(char32_t scalar) {
    return scalar == U'\t' || QChar::category(scalar) == QChar::Separator_Space;
}

QString trimmedOfBlanks(const QString& text) {
    QList<uint> scalars = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = scalars.size();
    while (first < last && isBlank(scalars[first]))
        ++first;
    while (last > first && isBlank(scalars[last - 1]))
        --last;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()) + first, last - first);
}

} // namespace

std::shared_ptr<LoginViewModel> LoginViewModel::make(AcceptedAction onLoginAccepted,
                                                     std::function<void()> onLoginComplete,
                                                     Collaborators collaborators) {
    auto model = std::shared_ptr<LoginViewModel>(
        new LoginViewModel(std::move(onLoginAccepted), std::move(onLoginComplete), std::move(collaborators)));
    // Its owners and tasks hold it; a page that reads it never takes it over.
    QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
    return model;
}

LoginViewModel::LoginViewModel(AcceptedAction onLoginAccepted, std::function<void()> onLoginComplete,
                               Collaborators collaborators)
    : m_onLoginAccepted(std::move(onLoginAccepted))
    , m_onLoginComplete(std::move(onLoginComplete))
    , m_account(collaborators.account ? collaborators.account : &CommonAuth::AccountClient::shared())
    , m_analytics(collaborators.analytics ? collaborators.analytics : &AnalyticsKit::Analytics::shared())
    , m_mode(collaborators.mode.value_or(AppRuntime::mode()))
    , m_now(collaborators.now ? std::move(collaborators.now)
                              : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); })) {
    m_countdown.setInterval(1000);
    connect(&m_countdown, &QTimer::timeout, this, &LoginViewModel::refreshCountdown);
    connect(m_account, &CommonAuth::AccountClient::isProcessingChanged, this,
            &LoginViewModel::isProcessingChanged);
}

LoginViewModel::~LoginViewModel() = default;

QString LoginViewModel::productName() const {
    return AppConfig::productName();
}

QString LoginViewModel::text(const QString& key, const QStringList& arguments) const {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

bool LoginViewModel::isValidEmail() const {
    return EmailLoginAddress::isValid(m_email);
}

bool LoginViewModel::showsInvalidEmailHint() const {
    return EmailLoginAddress::containsInternalWhitespace(m_email);
}

bool LoginViewModel::isValidCode() const {
    const QString trimmed = trimmedOfBlanks(m_code);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    int characters = 0;
    for (qsizetype start = 0; start < trimmed.size();) {
        const qsizetype end = finder.toNextBoundary();
        if (end <= start)
            return false;
        if (!QChar::isNumber(trimmed.mid(start, end - start).toUcs4().value(0)))
            return false;
        ++characters;
        start = end;
    }
    return characters == 6;
}

bool LoginViewModel::isProcessing() const {
    return m_account && m_account->isProcessing();
}

bool LoginViewModel::suppressesAnalytics() const {
    return m_mode != AppRuntime::Mode::live || !m_account || m_account->useStub();
}

bool LoginViewModel::isAnalyticsEnabled() const {
    return m_analytics && m_analytics->isAnalyticsEnabled();
}

std::optional<QString> LoginViewModel::distinctId() const {
    return m_analytics ? m_analytics->distinctId() : std::nullopt;
}

void LoginViewModel::track(const AnalyticsEvent& event) {
    if (m_analytics)
        m_analytics->track(event);
}

void LoginViewModel::appeared() {
    m_countdown.start();
    refreshCountdown();
    Q_EMIT focusRequested(m_step == Step::email ? Field::email : Field::code);
    if (m_hasTrackedExposure || suppressesAnalytics())
        return;
    m_hasTrackedExposure = true;
    track(AnalyticsEvent::authScreenViewed());
}

void LoginViewModel::disappeared() {
    m_countdown.stop();
}

void LoginViewModel::refreshCountdown() {
    const qint64 remaining = m_resendCooldown.remaining(m_email, now());
    if (remaining == m_remainingSeconds)
        return;
    m_remainingSeconds = remaining;
    Q_EMIT remainingSecondsChanged();
}

void LoginViewModel::editEmail(const QString& text) {
    if (text == m_email)
        return;
    m_email = text;
    Q_EMIT emailChanged();
    Q_EMIT codeHelpAddressLineChanged();
    setErrorMessage(std::nullopt);
    m_supportState.clearAll();
    refreshCountdown();
}

void LoginViewModel::editCode(const QString& text) {
    if (text == m_code)
        return;
    setCode(text);
    setErrorMessage(std::nullopt);
    m_supportState.clearAttempt();
}

void LoginViewModel::submitEmail() {
    if (isValidEmail())
        sendCode(true);
}

void LoginViewModel::submitCode() {
    if (isValidCode())
        verifyCode();
}

void LoginViewModel::sendCode(bool navigate) {
    if (!isValidEmail() || m_isSendingCode || isProcessing() ||
        m_resendCooldown.remaining(m_email, now()) != 0)
        return;
    setIsSendingCode(true);
    setErrorMessage(std::nullopt);
    m_supportState.clearAttempt();
    const QUuid generation = m_supportState.beginRequest(m_email, SupportStep::sendCode, now());
    const QString address = EmailLoginAddress::normalized(m_email);
    const bool tracks = !suppressesAnalytics();
    if (tracks)
        track(AnalyticsEvent::authCodeRequested());
    CommonKit::launch(this, [self = shared_from_this(), address, generation, tracks,
                             navigate](CommonKit::CancellationToken) {
        return self->sendCodeTask(address, generation, tracks, navigate);
    });
}

QCoro::Task<> LoginViewModel::sendCodeTask(QString address, QUuid generation, bool tracks, bool navigate) {
    // The launch holds this model until the task ends.
    std::optional<CommonAuth::SendCodeResponse> response;
    std::exception_ptr failure;
    try {
        if (!m_account)
            throw AccountError::notConfigured();
        response = co_await m_account->sendCode(address, [this, generation](const auto& context) {
            m_supportState.recordResponse(context, generation);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    const bool current = m_supportState.generation == generation;
    if (response) {
        if (tracks)
            track(AnalyticsEvent::authCodeSent());
        m_resendCooldown.record(response->canResendAfter, address, now());
        if (current) {
            m_supportState.recordSendSuccess(generation);
            setLastSendSucceeded(true);
            if (!navigate) {
                setCode(QString());
                Q_EMIT focusRequested(Field::code);
            }
            setCodeSent(true);
            if (navigate)
                setStep(Step::code);
        }
    } else {
        if (tracks)
            track(AnalyticsEvent::authCodeFailed(RegisteredLoginAnalytics::failureReason(failure)));
        try {
            std::rethrow_exception(failure);
        } catch (const AccountError& error) {
            if (error.kind() == AccountError::Kind::tooManyAttempts)
                m_resendCooldown.record(error.retryAfter(), address, now());
        } catch (...) {
        }
        if (current) {
            m_supportState.recordFailure(failure, SupportStep::sendCode, generation, now());
            setLastSendSucceeded(false);
            handleError(failure);
        }
    }
    refreshCountdown();
    setIsSendingCode(false);
}

void LoginViewModel::verifyCode() {
    if (!isValidEmail() || !isValidCode())
        return;
    setErrorMessage(std::nullopt);
    m_supportState.clearAttempt();
    const QUuid generation = m_supportState.beginRequest(m_email, SupportStep::login, now());
    const bool tracks = !suppressesAnalytics() && isAnalyticsEnabled();
    const std::optional<QString> distinct = distinctId();
    if (tracks)
        track(AnalyticsEvent::authLoginRequested());
    CommonKit::launch(this, [self = shared_from_this(), address = EmailLoginAddress::normalized(m_email),
                             code = m_code, generation, tracks, distinct](CommonKit::CancellationToken) {
        return self->verifyTask(address, code, generation, tracks, distinct);
    });
}

QCoro::Task<> LoginViewModel::verifyTask(QString address, QString code, QUuid generation, bool tracks,
                                         std::optional<QString> distinctAtStart) {
    // The launch holds this model until the task ends.
    std::optional<std::optional<CommonAuth::AccountLoginReceipt>> receipt;
    std::exception_ptr failure;
    try {
        if (!m_account)
            throw AccountError::notConfigured();
        receipt = co_await m_account->login(address, code, [this, generation](const auto& context) {
            m_supportState.recordResponse(context, generation);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (receipt) {
        if (m_onLoginAccepted)
            co_await m_onLoginAccepted(*receipt, isAnalyticsEnabled());
        setErrorMessage(std::nullopt);
        m_supportState.clearAll();
        if (m_onLoginComplete)
            m_onLoginComplete();
        co_return;
    }
    if (m_supportState.generation != generation)
        co_return;
    m_supportState.recordFailure(failure, SupportStep::login, generation, now());
    if (tracks && isAnalyticsEnabled() && distinctId() == distinctAtStart)
        track(AnalyticsEvent::authLoginFailed(RegisteredLoginAnalytics::failureReason(failure)));
    handleError(failure);
}

void LoginViewModel::haveCode() {
    setErrorMessage(std::nullopt);
    m_supportState.clearAttempt();
    setStep(Step::code);
}

void LoginViewModel::goBackToEmail() {
    setCode(QString());
    setErrorMessage(std::nullopt);
    m_supportState.clearAttempt();
    setCodeSent(false);
    setLastSendSucceeded(false);
    setStep(Step::email);
}

void LoginViewModel::openCodeHelp() {
    setShowsCodeHelp(true);
}

void LoginViewModel::closeCodeHelp() {
    setShowsCodeHelp(false);
}

void LoginViewModel::changeEmailFromCodeHelp() {
    setShowsCodeHelp(false);
    goBackToEmail();
}

QString LoginViewModel::supportMailBody(bool missingCode) const {
    return m_supportState.mailBody(m_email, missingCode, now());
}

void LoginViewModel::contactSupport() {
    LoginSupportMail::send(supportMailBody(false));
}

void LoginViewModel::contactSupportAboutMissingCode() {
    LoginSupportMail::send(supportMailBody(true));
}

void LoginViewModel::openPrivacyPolicy() {
    LinkOpener::shared().open(AppConfig::privacyURL());
}

void LoginViewModel::openTerms() {
    LinkOpener::shared().open(AppConfig::termsURL());
}

QString LoginViewModel::errorKey(const std::exception_ptr& error) {
    using Kind = AccountError::Kind;
    using Action = CommonAuth::EmailVerificationRejection::Action;
    using Reason = CommonAuth::EmailVerificationRejection::Reason;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const AccountError& accountError) {
        switch (accountError.kind()) {
        case Kind::invalidCode:
        case Kind::codeExpired:
            return QStringLiteral("login.error.invalidCode");
        case Kind::verificationRejected: {
            const auto rejection = accountError.rejection();
            if (!rejection || rejection->action == Action::retry)
                return QStringLiteral("login.error.invalidCode");
            if (rejection->action == Action::retryLater)
                return QStringLiteral("login.error.retryLater");
            return rejection->reason == Reason::attemptsExhausted
                       ? QStringLiteral("login.error.tooManyAttempts")
                       : QStringLiteral("login.error.requestNewCode");
        }
        case Kind::tooManyAttempts:
            return QStringLiteral("login.error.tooManyAttempts");
        case Kind::networkError:
            return QStringLiteral("login.error.network");
        case Kind::invalidEmail:
            return QStringLiteral("login.error.invalidEmail");
        case Kind::codeSendFailed:
        case Kind::authError:
        case Kind::serverError:
        case Kind::notConfigured:
        case Kind::tokenInjectionFailed:
        case Kind::accountNotFound:
        case Kind::invalidResponse:
            break;
        }
    } catch (...) {
    }
    return QStringLiteral("login.error.generic");
}

void LoginViewModel::handleError(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const AccountError& accountError) {
        const auto rejection = accountError.rejection();
        if (accountError.kind() == AccountError::Kind::verificationRejected && rejection &&
            rejection->action == CommonAuth::EmailVerificationRejection::Action::requestNewCode)
            setCode(QString());
    } catch (...) {
    }
    setErrorMessage(TessimarCore::LocalizedStrings::localized(errorKey(error)));
}

void LoginViewModel::setCode(const QString& code) {
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
}

void LoginViewModel::setStep(Step step) {
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
    Q_EMIT focusRequested(step == Step::email ? Field::email : Field::code);
}

void LoginViewModel::setErrorMessage(const std::optional<QString>& message) {
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void LoginViewModel::setIsSendingCode(bool value) {
    if (value == m_isSendingCode)
        return;
    m_isSendingCode = value;
    Q_EMIT isSendingCodeChanged();
}

QString LoginViewModel::codeHelpAddressLine() const {
    return text(m_lastSendSucceeded ? QStringLiteral("login.codeHelp.check")
                                    : QStringLiteral("login.codeHelp.sendsTo")) +
           QLatin1Char(' ') + m_email;
}

void LoginViewModel::setLastSendSucceeded(bool value) {
    if (value == m_lastSendSucceeded)
        return;
    m_lastSendSucceeded = value;
    Q_EMIT codeHelpAddressLineChanged();
}

void LoginViewModel::setCodeSent(bool value) {
    if (value == m_codeSent)
        return;
    m_codeSent = value;
    Q_EMIT codeSentChanged();
}

void LoginViewModel::setShowsCodeHelp(bool value) {
    if (value == m_showsCodeHelp)
        return;
    m_showsCodeHelp = value;
    Q_EMIT showsCodeHelpChanged();
}

} // namespace OrvoKeyboard
