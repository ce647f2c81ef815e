#pragma once

#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/AuthDiagnostics.h>
#include <CommonSettings/KeychainManager.h>
#include <TestSupport/StandInAuthService.h>
#include <TestSupport/StandInBackEnd.h>

#include <QNetworkAccessManager>

#include <memory>
#include <optional>

// The sign-in service on a stand-in back end, and the main program's account client against it, over a
// keychain and lock file of the test's own.
struct SignInHarness {
    static inline const QString sendCodeRoute = QStringLiteral("platform-auth/email/send-code");
    static inline const QString loginRoute = QStringLiteral("platform-auth/email/login");

    explicit SignInHarness(const QString& name);

    // Signs `email` in through the account client with the stand-in's code, as the sign-in window does.
    std::optional<CommonAuth::AccountLoginReceipt>
    signIn(const QString& email = QStringLiteral("ada@example.org"));

    TestSupport::StandInBackEnd backEnd;
    TestSupport::StandInAuthService service{backEnd};
    QNetworkAccessManager network;
    QString lockPath;
    CommonSettings::KeychainManager keychain;
    CommonAuth::AuthDiagnostics journal{false};
    std::unique_ptr<CommonAuth::AuthClient> authClient;
    std::unique_ptr<CommonAuth::AccountClient> account;
};
