#include "PersonalDataHarness.h"

#include <CommonAuth/JsonReader.h>
#include <CommonAuth/TokenResponse.h>
#include <CommonAuth/TokenStorage.h>
#include <Shared/Services/PersonalDataSync/CanonicalJSON.h>
#include <TestSupport/TestServices.h>

#include <QUuid>

TestSupport::StandInPersonalDataService::CanonicalRule PersonalDataHarness::canonicalRule() {
    return [](const QByteArray& json) -> std::optional<TestSupport::StandInPersonalDataService::Canonical> {
        try {
            const auto value = OrvoKeyboard::JSONValue::parse(json);
            const QByteArray text = OrvoKeyboard::CanonicalJSON::serialize(value);
            return TestSupport::StandInPersonalDataService::Canonical{
                text, OrvoKeyboard::CanonicalJSON::etagOfCanonicalText(text)};
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
}

PersonalDataHarness::Device::Device(PersonalDataHarness& owner, const QString& name, bool configured)
    : harness(owner)
    , lockPath(TestSupport::scratchPath(name) + QStringLiteral("/platform-credential.lock"))
    , keychain(QStringLiteral("org.orvokeyboard.test.%1.%2")
                   .arg(name, QUuid::createUuid().toString(QUuid::Id128).left(12)),
               QStringLiteral("test-group")) {
    authClient = std::make_unique<CommonAuth::AuthClient>(
        std::make_shared<CommonAuth::TokenStorage>(keychain, lockPath), CommonAuth::PowSolver(10),
        harness.network, journal);
    if (configured)
        authClient->configure(CommonAuth::AuthClient::Configuration{
            {CommonAuth::AuthEnvironment::Name::production, harness.backEnd.baseUrl()},
            keychain,
            lockPath,
            QStringLiteral("mac_main_app"),
            CommonAuth::AuthClient::AuthenticationPolicy::registeredOnly});
    client = std::make_unique<OrvoKeyboard::PersonalDataAPIClient>(harness.network, *authClient);
}

QString PersonalDataHarness::Device::signIn(const QString& email, std::chrono::seconds accessLifetime) {
    const auto session = harness.auth.signIn(email, accessLifetime);
    const auto tokens =
        CommonAuth::TokenResponse::TokenInfo::fromJson(CommonAuth::JsonReader(session.tokensJson()));
    authClient->tokenStorage()->saveExternalAuthToken(
        tokens, session.deviceId, session.userId, QStringLiteral("INSTALL"), QStringLiteral("fingerprint"),
        CommonAuth::AuthType::email);
    return session.userId;
}
