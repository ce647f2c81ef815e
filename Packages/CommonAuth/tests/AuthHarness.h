#pragma once

#include "AuthFixtures.h"

#include <CommonAuth/AuthClient.h>
#include <TestSupport/StandInAuthService.h>
#include <TestSupport/TestServices.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <memory>

// One program's authentication against the stand-in back end: the service, a keychain and lock folder
// of its own, an incident journal in that folder, and a client configured as the programs configure it.
struct AuthHarness {
    TestSupport::StandInBackEnd backEnd;
    TestSupport::StandInAuthService service{backEnd};
    QNetworkAccessManager network;
    QString directory;
    QString lockPath;
    CommonSettings::KeychainManager keychain;
    CommonAuth::AuthDiagnostics journal{false};
    std::unique_ptr<CommonAuth::AuthClient> client;

    explicit AuthHarness(const QString& name,
                         CommonAuth::AuthClient::AuthenticationPolicy policy =
                             CommonAuth::AuthClient::AuthenticationPolicy::registeredOnly)
        : directory(TestSupport::scratchPath(name))
        , lockPath(directory + QStringLiteral("/platform-credential.lock"))
        , keychain(testKeychain(name)) {
        client = makeClient(policy);
    }

    std::unique_ptr<CommonAuth::AuthClient> makeClient(CommonAuth::AuthClient::AuthenticationPolicy policy) {
        auto made = std::make_unique<CommonAuth::AuthClient>(
            std::make_shared<CommonAuth::TokenStorage>(keychain, lockPath), CommonAuth::PowSolver(10),
            network, journal);
        made->configure(CommonAuth::AuthClient::Configuration{
            {CommonAuth::AuthEnvironment::Name::production, backEnd.baseUrl()},
            keychain,
            lockPath,
            QStringLiteral("mac_main_app"),
            policy});
        return made;
    }

    CommonAuth::TokenStorage& storage() { return *client->tokenStorage(); }

    // Signs in at the service and stores the credential as a completed e-mail sign-in would.
    CommonAuth::StoredToken signIn(qint64 accessLifetimeSeconds,
                                   const QString& email = QStringLiteral("ada@example.org")) {
        const auto session = service.signIn(email, std::chrono::seconds(accessLifetimeSeconds));
        const auto tokens =
            CommonAuth::TokenResponse::TokenInfo::fromJson(CommonAuth::JsonReader(session.tokensJson()));
        storage().saveExternalAuthToken(tokens, session.deviceId, session.userId, QStringLiteral("INSTALL"),
                                        QStringLiteral("fingerprint"), CommonAuth::AuthType::email);
        return *storage().readPlatformToken().token();
    }

    // The journal's events, oldest first.
    QJsonArray journalEvents() {
        journal.feedbackFields();
        QFile file(directory + QStringLiteral("/auth-diagnostics.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array()
                                              : QJsonArray();
    }

    // The names of the journal's events, oldest first.
    QStringList journalNames() {
        QStringList names;
        for (const auto& event : journalEvents())
            names.append(event[QStringLiteral("name")].toString());
        return names;
    }

    QUrl url(const QString& route) const { return CommonAuth::appendingPath(backEnd.baseUrl(), route); }
};
