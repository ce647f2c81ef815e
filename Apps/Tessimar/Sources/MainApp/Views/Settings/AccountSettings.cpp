#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthError.h>
#include <CommonKit/Error.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>

#include <MainApp/Views/Settings/AccountSettings.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory accountSettingsLog{QStringLiteral("Settings")};

} // namespace

AccountSettings::AccountSettings(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_account(collaborators.account)
    , m_reset{collaborators.analytics ? collaborators.analytics : &AnalyticsKit::Analytics::shared(),
              collaborators.clearCrashIdentity
                  ? std::move(collaborators.clearCrashIdentity)
                  : std::function<void()>([] { AnalyticsKit::CrashReporter::shared().clearIdentity(); }),
              collaborators.channel}
    , m_isPreview(collaborators.isPreview) {
    if (m_account) {
        connect(m_account, &CommonAuth::AccountClient::isLoggedInChanged, this,
                &AccountSettings::accountChanged);
        connect(m_account, &CommonAuth::AccountClient::accountInfoChanged, this,
                &AccountSettings::accountChanged);
        connect(m_account, &CommonAuth::AccountClient::isProcessingChanged, this,
                &AccountSettings::accountChanged);
    }
}

void AccountSettings::Reset::operator()() const {
    if (analytics)
        analytics->reset();
    clearCrashIdentity();
    if (channel)
        channel->post(AppConfig::commandNotification(), std::nullopt,
                      {{QStringLiteral("command"), resetAnalyticsIdentityCommand}});
}

QString AccountSettings::email() const {
    const std::optional<QString> address = m_account ? m_account->accountEmail() : std::nullopt;
    return address && !address->isEmpty() ? *address : QStringLiteral("\u2014");
}

bool AccountSettings::isLoggedIn() const {
    return m_account && m_account->isLoggedIn();
}

bool AccountSettings::isProcessing() const {
    return m_account && m_account->isProcessing();
}

void AccountSettings::requestLogout() {
    m_showLogoutAlert = true;
    Q_EMIT alertsChanged();
}

void AccountSettings::cancelLogout() {
    m_showLogoutAlert = false;
    Q_EMIT alertsChanged();
}

void AccountSettings::confirmLogout() {
    m_showLogoutAlert = false;
    Q_EMIT alertsChanged();
    if (m_isPreview || !m_account)
        return;
    CommonKit::launch(m_account,
                      [account = m_account, reset = m_reset, page = QPointer<AccountSettings>(this)](
                          CommonKit::CancellationToken) { return performLogout(account, reset, page); });
}

QCoro::Task<> AccountSettings::performLogout(QPointer<CommonAuth::AccountClient> account, Reset reset,
                                             QPointer<AccountSettings> page) {
    if (!account)
        co_return;
    bool removed = false;
    try {
        removed = co_await account->logout();
    } catch (const CommonKit::CancelledError&) {
        co_return;
    }
    if (removed) {
        reset();
        co_return;
    }
    // The page may have gone while the keyring answered.
    if (page) {
        page->m_logoutError = CommonAuth::AuthError::storageError().errorDescription();
        Q_EMIT page->alertsChanged();
    }
}

void AccountSettings::dismissLogoutError() {
    m_logoutError.reset();
    Q_EMIT alertsChanged();
}

void AccountSettings::requestDeleteAccount() {
    if (isProcessing())
        return;
    m_showDeleteConfirmation = true;
    Q_EMIT alertsChanged();
}

void AccountSettings::cancelDeleteAccount() {
    m_showDeleteConfirmation = false;
    Q_EMIT alertsChanged();
}

void AccountSettings::confirmDeleteAccount() {
    m_showDeleteConfirmation = false;
    Q_EMIT alertsChanged();
    if (m_isPreview || !m_account)
        return;
    CommonKit::launch(m_account, [account = m_account, reset = m_reset,
                                  page = QPointer<AccountSettings>(this)](CommonKit::CancellationToken) {
        return performDeleteAccount(account, reset, page);
    });
}

QCoro::Task<> AccountSettings::performDeleteAccount(QPointer<CommonAuth::AccountClient> account, Reset reset,
                                                    QPointer<AccountSettings> page) {
    if (!account)
        co_return;
    std::optional<QString> failure;
    try {
        co_await account->deleteAccount();
    } catch (const CommonKit::Error& error) {
        CommonKit::logError(QStringLiteral("Account deletion failed: ") + error.technicalDescription(),
                            accountSettingsLog);
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Account deletion failed: ") + QString::fromUtf8(error.what()),
                            accountSettingsLog);
        failure = QString::fromUtf8(error.what());
    }
    if (!failure) {
        reset();
        co_return;
    }
    // The page may have gone while the request ran.
    if (page)
        page->setDeleteError(std::move(failure));
}

void AccountSettings::dismissDeleteError() {
    setDeleteError(std::nullopt);
}

void AccountSettings::setDeleteError(std::optional<QString> error) {
    m_deleteError = std::move(error);
    Q_EMIT alertsChanged();
}

} // namespace OrvoKeyboard
