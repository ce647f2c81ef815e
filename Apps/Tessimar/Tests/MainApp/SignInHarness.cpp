#include "SignInHarness.h"

#include <CommonAuth/PowSolver.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonSettings/UserDefaults.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestServices.h>

#include <QUuid>

SignInHarness::SignInHarness(const QString& name)
    : lockPath(TestSupport::scratchPath(name) + QStringLiteral("/platform-credential.lock"))
    , keychain(QStringLiteral("org.orvokeyboard.test.%1.%2")
                   .arg(name, QUuid::createUuid().toString(QUuid::Id128).left(12)),
               QStringLiteral("test-group")) {
    authClient = std::make_unique<CommonAuth::AuthClient>(
        std::make_shared<CommonAuth::TokenStorage>(keychain, lockPath), CommonAuth::PowSolver(10), network,
        journal);
    authClient->configure(CommonAuth::AuthClient::Configuration{
        {CommonAuth::AuthEnvironment::Name::production, backEnd.baseUrl()},
        keychain,
        lockPath,
        QStringLiteral("mac_main_app"),
        CommonAuth::AuthClient::AuthenticationPolicy::registeredOnly});
    account = std::make_unique<CommonAuth::AccountClient>(*authClient, network);
    account->configure(keychain);
    account->configureDefaults(CommonSettings::UserDefaults::suite(QStringLiteral("shared-") + name));
}

std::optional<CommonAuth::AccountLoginReceipt> SignInHarness::signIn(const QString& email) {
    TestSupport::await(account->sendCode(email));
    return TestSupport::await(account->login(email, QStringLiteral("123456")));
}
