#include <AnalyticsKit/CrashReportClient.h>
#include <AnalyticsKit/CrashReportFile.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AccountInfo.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonSettings/KeychainManager.h>
#include <TestSupport/SignedInAccount.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <stdexcept>

namespace TestSupport {

QUuid saveSignedInAccount(CommonAuth::TokenStorage& storage, const QString& userId) {
    CommonAuth::StoredToken token;
    token.accessToken = "access-" + userId;
    token.refreshToken = "refresh-" + userId;
    token.deviceId = QStringLiteral("device-1");
    token.installId = QStringLiteral("install-1");
    token.userId = userId;
    token.deviceFingerprint = QStringLiteral("fingerprint");
    token.expiresAt = QDateTime::currentDateTimeUtc().addDays(1);
    token.refreshTokenExpiresAt = QDateTime::currentDateTimeUtc().addDays(30);
    token.authType = CommonAuth::AuthType::email;
    token.credentialGeneration = QUuid::createUuid();
    storage.savePlatformToken(token);
    const CommonAuth::AccountInfo account{userId, userId + "@example.org", std::nullopt, std::nullopt,
                                          QStringLiteral("email")};
    CommonSettings::KeychainManager keychain = storage.keychain();
    keychain.save(account, CommonAuth::AccountClient::accountInfoKey);
    return *token.credentialGeneration;
}

std::optional<QString> CrashReportProbe::reportedUser() {
    AnalyticsKit::CrashReportClient& client = AnalyticsKit::CrashReportClient::shared();
    const QStringList before = client.pendingReports();
    AnalyticsKit::CrashReporter::shared().captureError(std::runtime_error("identity probe"),
                                                       QStringLiteral("identity_probe"),
                                                       QStringLiteral("probe-%1").arg(++m_probes));
    QStringList added = client.pendingReports();
    for (const QString& report : before)
        added.removeAll(report);
    if (added.size() != 1)
        return QStringLiteral("<%1 new reports>").arg(added.size());
    const QString path = QFileInfo(added.first()).isAbsolute()
                             ? added.first()
                             : QDir(client.reportsDirectory()).filePath(added.first());
    const std::optional<AnalyticsKit::CrashEvent> report = AnalyticsKit::CrashReportFile::read(path);
    if (!report)
        return QStringLiteral("<unreadable report>");
    return report->user ? report->user->id : std::nullopt;
}

} // namespace TestSupport
