#pragma once

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/AuthDiagnostics.h>
#include <CommonSettings/KeychainManager.h>
#include <Shared/Services/PersonalDataSync/PersonalDataAPIClient.h>
#include <TestSupport/StandInAuthService.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/StandInPersonalDataService.h>

#include <QNetworkAccessManager>

#include <memory>

// The personal-data service on a stand-in back end with its authentication service, and one device's
// authentication client (a keychain and lock file of its own) and personal-data client against it.
struct PersonalDataHarness {
    // The canonical rule the stand-in labels documents by: the programs' own writer.
    static TestSupport::StandInPersonalDataService::CanonicalRule canonicalRule();

    TestSupport::StandInBackEnd backEnd;
    TestSupport::StandInAuthService auth{backEnd};
    TestSupport::StandInPersonalDataService service{backEnd, auth, canonicalRule()};
    QNetworkAccessManager network;

    // One device: its own credential store and clients against the shared back end.
    struct Device {
        Device(PersonalDataHarness& harness, const QString& name, bool configured = true);
        // Signs the account of `email` in on this device; returns the user id.
        QString signIn(const QString& email, std::chrono::seconds accessLifetime = std::chrono::hours(1));

        PersonalDataHarness& harness;
        QString lockPath;
        CommonSettings::KeychainManager keychain;
        CommonAuth::AuthDiagnostics journal{false};
        std::unique_ptr<CommonAuth::AuthClient> authClient;
        std::unique_ptr<OrvoKeyboard::PersonalDataAPIClient> client;
    };
};
