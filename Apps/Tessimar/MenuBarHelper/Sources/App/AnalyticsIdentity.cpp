#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonAuth/AccountClient.h>
#include <CommonKit/LogKit.h>

#include <QPointer>

#include <App/AnalyticsIdentity.h>
#include <MainProgramLink/VersionEnforcement.h>
#include <State/MenuBarAppState.h>

namespace OrvoKeyboardHelper::AnalyticsIdentity {

using AnalyticsKit::Analytics;
using AnalyticsKit::CrashReporter;
using CommonAuth::AccountClient;

namespace {

const CommonKit::LogCategory analyticsIdentityLog{QStringLiteral("MenuBarHelper")};
const QString platformUserIdProperty = QStringLiteral("platform_user_id");

// The account's user id; nothing when no account is signed in or it has no id.
std::optional<QString> signedInUserId() {
    const std::optional<CommonAuth::AccountInfo> account = AccountClient::shared().accountInfo();
    if (!account || account->userId.isEmpty())
        return std::nullopt;
    return account->userId;
}

void identify(const QString& userId, const QPointer<MenuBarAppState>& session) {
    Analytics& analytics = Analytics::shared();
    analytics.setUserId(userId);
    analytics.setPersonPropertiesForFlags({{platformUserIdProperty, userId}});
    analytics.reloadFeatureFlags([session] {
        if (session)
            session->versionEnforcement().checkVersionEnforcement();
    });
    CrashReporter::shared().setAccountUser(userId);
}

} // namespace

void configure() {
    const std::optional<QString> userId = signedInUserId();
    if (!userId)
        return;
    Analytics& analytics = Analytics::shared();
    analytics.setUserId(*userId);
    CrashReporter::shared().setAccountUser(*userId);
    analytics.setPersonPropertiesForFlags({{platformUserIdProperty, *userId}});
    analytics.reloadFeatureFlags([] {
        const std::optional<bool> routing =
            Analytics::shared().featureFlagBool(QStringLiteral("international_routing_enabled"));
        CommonKit::logInfo(QStringLiteral("Post-reload international_routing_enabled = ") +
                               (routing ? (*routing ? QStringLiteral("true") : QStringLiteral("false"))
                                        : QStringLiteral("nil")),
                           analyticsIdentityLog);
    });
    analytics.setUserProperties({{platformUserIdProperty, *userId}});
}

QCoro::Task<> sync(QPointer<MenuBarAppState> session) {
    co_await AccountClient::shared().setup();
    const std::optional<QString> userId = signedInUserId();
    if (!userId) {
        Analytics::shared().reset();
        CrashReporter::shared().clearIdentity();
        co_return;
    }
    identify(*userId, session);
    CommonKit::logInfo(QStringLiteral("Synced authenticated analytics identity"), analyticsIdentityLog);
}

void reconcile(MenuBarAppState* session) {
    if (!Analytics::shared().isAnalyticsEnabled())
        return;
    const std::optional<QString> userId = signedInUserId();
    if (!userId || Analytics::shared().distinctId() == userId)
        return;
    identify(*userId, QPointer<MenuBarAppState>(session));
    CommonKit::logInfo(QStringLiteral("Reconciled analytics identity from Keychain: ") + *userId,
                       analyticsIdentityLog);
}

void reset() {
    AccountClient::shared().reconcileExternalLogout();
    Analytics::shared().reset();
    CrashReporter::shared().clearIdentity();
}

} // namespace OrvoKeyboardHelper::AnalyticsIdentity
