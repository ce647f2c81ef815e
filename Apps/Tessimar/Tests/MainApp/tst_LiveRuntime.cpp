#include "PersonalDataHarness.h"
#include "ProgramChannelPair.h"

#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/JsonReader.h>
#include <CommonAuth/TokenResponse.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Dictionary/DictionaryTermsCache.h>
#include <Shared/Dictionary/DictionaryTermsRepository.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/PersonalDataSync/CanonicalJSON.h>
#include <Shared/Services/PersonalDataSync/DictionaryORSet.h>
#include <Shared/Services/PersonalDataSync/PersonalDataNamespaceID.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>
#include <Shared/Services/PersonalDataSync/SyncTimestamp.h>
#include <Shared/Services/ServiceClientWiring.h>
#include <Shared/Statistics/StatsService.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>

#include <MainApp/App/LinuxRuntimeEnvironment.h>

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::LinuxRuntimeEnvironment;
using OrvoKeyboard::LocalNotificationCenter;

// The live runtime built in this process over a store of its own, its account signed in at the stand-in
// back end: what it connects between the dictionary's sync and the two programs.
class tst_LiveRuntime : public QObject {
    Q_OBJECT

    PersonalDataHarness harness;
    std::unique_ptr<ProgramChannelPair> channels;
    int localNotices = 0;
    QList<QVariantMap> helperNotices;

    // The account as the sign-in page leaves it in the shared keyring: tokens and account information.
    QString signIn(const QString& email) {
        const auto session = harness.auth.signIn(email, std::chrono::hours(1));
        const auto tokens =
            CommonAuth::TokenResponse::TokenInfo::fromJson(CommonAuth::JsonReader(session.tokensJson()));
        CommonSettings::KeychainManager keychain = OrvoKeyboard::ServiceClientWiring::sharedKeychain();
        const QString lock = OrvoKeyboard::ServiceClientWiring::credentialLockPath();
        QDir().mkpath(QFileInfo(lock).absolutePath());
        CommonAuth::TokenStorage(keychain, lock)
            .saveExternalAuthToken(tokens, session.deviceId, session.userId, QStringLiteral("install-1"),
                                   QStringLiteral("fingerprint"), CommonAuth::AuthType::email);
        keychain.save(CommonAuth::AccountInfo{session.userId, email, std::nullopt, std::nullopt,
                                              QStringLiteral("email")},
                      CommonAuth::AccountClient::accountInfoKey);
        return session.userId;
    }

private Q_SLOTS:
    void initTestCase() {
        channels = std::make_unique<ProgramChannelPair>(QStringLiteral("liveruntime"));
        QVERIFY(channels->isRegistered());
        // The same identity, its services at the stand-in (read once, at the first request).
        CommonKit::BundleInfo identity = CommonKit::BundleInfo::main();
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(harness.backEnd.port());
        identity.infoDictionary.insert(QStringLiteral("KeychainAccessGroup"), *identity.identifier);
        identity.infoDictionary.insert(QStringLiteral("OrvoAPIOrigin"), origin);
        identity.infoDictionary.insert(QStringLiteral("OrvoAPIEdgeOrigin"), origin);
        CommonKit::BundleInfo::setMain(identity);
    }

    // A pass that merges a term another device added posts "OrvoKeyboard.dictionaryChanged" in this
    // program and tells the helper ".dictionaryUpdated" with the source "remote_sync"; so does a pass that
    // applies the service's deletion of the dictionary.
    void remoteDictionaryChangeReachesBothPrograms() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        const QString userId = signIn(QStringLiteral("notices@example.org"));
        LocalNotificationCenter::shared().observe(AppConfig::dictionaryChangedNotification(), this,
                                                  [this](const auto&) { ++localNotices; });
        connect(&channels->helper, &OrvoKeyboard::InterProcessChannel::received, this,
                [this](const QString& name, const std::optional<QString>&, const QVariantMap& info) {
                    if (name == AppConfig::dictionaryUpdatedNotification())
                        helperNotices.append(info);
                });

        LinuxRuntimeEnvironment::Steps steps;
        // The store at its place in this test's home folder, without the helper's upgrade coordination.
        steps.openStore = [] { return OrvoKeyboard::DatabaseMigrator::createModelContainer(); };
        std::optional<LinuxRuntimeEnvironment> runtime =
            TestSupport::await(LinuxRuntimeEnvironment::makeLive(&channels->mainProgram, std::move(steps)));
        QVERIFY(runtime);
        const auto stop = qScopeGuard([] {
            CommonAuth::AuthClient::shared().stopPeriodicRefresh();
            OrvoKeyboard::PersonalDataSyncCoordinator::setShared(nullptr);
            // The cancelled refresh loop ends once a tick still reading the keyring on a worker is back.
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        });
        QCOMPARE(OrvoKeyboard::PersonalDataSyncCoordinator::shared(), runtime->personalDataSync.get());

        OrvoKeyboard::DictionaryORSet remote;
        remote.added.insert(QStringLiteral("kubernetes"),
                            {QStringLiteral("Kubernetes"),
                             OrvoKeyboard::SyncTimestamp::withMilliseconds(QDateTime::currentDateTimeUtc())});
        harness.service.storeDocument(
            userId, OrvoKeyboard::rawValue(OrvoKeyboard::PersonalDataNamespaceID::dictionary),
            OrvoKeyboard::CanonicalJSON::serialize(remote.toJSONObject()), QStringLiteral("other-device"));
        TestSupport::await(runtime->personalDataSync->syncAll());

        QVERIFY(QTest::qWaitFor([this] { return !helperNotices.isEmpty(); }));
        const QVariantMap remoteSync{{QStringLiteral("source"), QStringLiteral("remote_sync")}};
        QCOMPARE(helperNotices, QList<QVariantMap>{remoteSync});
        QCOMPARE(localNotices, 1);
        QStringList terms;
        for (const auto& entry :
             OrvoKeyboard::ModelContext(runtime->modelContainer).fetch<OrvoKeyboard::DictionaryEntry>())
            terms.append(entry->term);
        QCOMPARE(terms, QStringList{QStringLiteral("Kubernetes")});

        // The service deletes the dictionary: the helper hears of it at once and its terms, read from the
        // store both programs share when the notice comes, no longer hold the deleted one.
        OrvoKeyboard::DictionaryTermsCache helperTerms(
            std::make_shared<OrvoKeyboard::DictionaryTermsRepository>(
                OrvoKeyboard::DatabaseMigrator::createModelContainer()));
        TestSupport::await(helperTerms.refresh(QStringLiteral("helper launch")));
        QCOMPARE(helperTerms.terms(), QStringList{QStringLiteral("Kubernetes")});
        connect(&channels->helper, &OrvoKeyboard::InterProcessChannel::received, &helperTerms,
                [&helperTerms](const QString& name) {
                    if (name == AppConfig::dictionaryUpdatedNotification())
                        helperTerms.requestRefresh(QStringLiteral("dictionary updated"));
                });
        harness.service.deleteNamespace(
            userId, OrvoKeyboard::rawValue(OrvoKeyboard::PersonalDataNamespaceID::dictionary));
        TestSupport::await(runtime->personalDataSync->syncAll());
        QVERIFY(QTest::qWaitFor([this] { return helperNotices.size() == 2; }));
        QCOMPARE(helperNotices.last(), remoteSync);
        QCOMPARE(localNotices, 2);
        QTRY_VERIFY(helperTerms.terms().isEmpty());
    }
};

ORVO_TEST_MAIN(tst_LiveRuntime)
#include "tst_LiveRuntime.moc"
