#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonKit/BundleInfo.h>
#include <CommonSettings/KeychainManager.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <TessimarCore/Models/BackgroundRefinementOutcome.h>
#include <TestSupport/Await.h>
#include <TestSupport/SignedInAccount.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <Services/BackgroundRefinementHistoryOwner.h>
#include <Services/BackgroundRefinementReadyStore.h>

using namespace OrvoKeyboardHelper;
using CommonAuth::AccountClient;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::ModelContext;
using OrvoKeyboard::TranscriptionRecord;
using Delivery = BackgroundRefinementHistoryOwner::Delivery;

// The owner on the process's account client, signed in and out through the keyring as the main program
// does it, with a real store and a ready record in a settings file of the test's own.
class tst_BackgroundRefinementHistoryOwner : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    std::shared_ptr<OrvoKeyboard::ModelContainer> container;
    std::shared_ptr<CommonSettings::UserDefaults> defaults;
    std::shared_ptr<BackgroundRefinementReadyStore> readyStore;
    int posted = 0;

    // Where the process's account client reads the credential and the account record.
    static CommonAuth::TokenStorage& tokenStorage() {
        return *CommonAuth::AuthClient::shared().tokenStorage();
    }

    // The credential of a new generation and the account record, then the helper re-reads them.
    static QUuid signIn(const QString& userId) {
        const QUuid generation = TestSupport::saveSignedInAccount(tokenStorage(), userId);
        TestSupport::await(AccountClient::shared().setup());
        return generation;
    }
    static void signOut() {
        tokenStorage().clearPlatformToken();
        TestSupport::await(AccountClient::shared().setup());
    }

    std::unique_ptr<BackgroundRefinementHistoryOwner> makeOwner() {
        return std::make_unique<BackgroundRefinementHistoryOwner>(AccountClient::shared(), readyStore);
    }
    static Delivery delivery(const TessimarCore::BackgroundRefinementCoordinator::Ticket& ticket,
                             std::optional<QUuid> generation,
                             const QString& raw = QStringLiteral("raw words")) {
        TessimarCore::StreamingTranscriptionResult whole;
        whole.text = raw;
        whole.resultID = ticket.resultID;
        return Delivery{whole, ticket, TessimarCore::DictationPunctuationMode::smart, {}, generation};
    }
    std::shared_ptr<TranscriptionRecord> newRecord() {
        auto record = std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("raw words"), QStringLiteral("raw words"),
            QStringLiteral("Direct"), QStringLiteral("en"), 2.0, QStringLiteral("dictation"), std::nullopt);
        record->setEncryptedText(QStringLiteral("raw words"));
        return record;
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        CommonKit::BundleInfo bundle =
            OrvoKeyboard::ProgramBundleInfo::builtIn(OrvoKeyboard::ProgramBundleInfo::Program::helper);
        bundle.identifier = QStringLiteral("org.orvokeyboard.tests.lateowner%1.menubar")
                                .arg(QCoreApplication::applicationPid());
        CommonKit::BundleInfo::setMain(bundle);
    }

    void init() {
        folder = std::make_unique<QTemporaryDir>();
        container = OrvoKeyboard::DatabaseMigrator::openFullContainer(
            folder->filePath(QStringLiteral("personal.sqlite")),
            folder->filePath(QStringLiteral("cache.sqlite")));
        defaults =
            std::make_shared<CommonSettings::UserDefaults>(folder->filePath(QStringLiteral("shared.conf")));
        posted = 0;
        readyStore = std::make_shared<BackgroundRefinementReadyStore>(defaults, [this] { ++posted; });
        signOut();
    }
    void cleanup() {
        signOut();
        readyStore.reset();
        container.reset();
        folder.reset();
    }

    void withoutAnAccountNothingIsCurrent() {
        const auto owner = makeOwner();
        QVERIFY(!owner->backgroundRefinementContext());
        const auto ticket = TessimarCore::BackgroundRefinementCoordinator::Ticket{
            QStringLiteral("user-1"), QUuid::createUuid(), QStringLiteral("result-1"), QUuid::createUuid()};
        const Delivery late = delivery(ticket, QUuid::createUuid());
        QVERIFY(!owner->isCurrent(late));
        const auto record = newRecord();
        owner->prepare(*record, late);
        QVERIFY(!record->metaUserId);
        QVERIFY(!record->backgroundRefinementAttemptID);
        QCOMPARE(readyStore->load(), BackgroundRefinementReadyStore::State{});
    }

    // Signed in, a dictation's late refinement reaches its saved record and the ready record.
    void aLateRefinementReachesTheSavedRecord() {
        const QUuid generation = signIn(QStringLiteral("user-1"));
        const auto owner = makeOwner();
        const auto context = owner->backgroundRefinementContext();
        QVERIFY(context);
        QCOMPARE(context->accountID, QStringLiteral("user-1"));
        QCOMPARE(context->credentialGeneration, std::optional(generation));
        QCOMPARE(readyStore->load().generation, std::optional(generation));

        const auto ticket = owner->coordinator().reserve(QStringLiteral("user-1"), QUuid::createUuid(),
                                                         QStringLiteral("result-1"));
        QVERIFY(ticket);
        const Delivery late = delivery(*ticket, generation);
        QVERIFY(owner->isCurrent(late));
        // Without a generation a delivery is never current.
        QVERIFY(!owner->isCurrent(delivery(*ticket, std::nullopt)));
        const auto record = newRecord();
        owner->prepare(*record, late);
        QCOMPARE(record->metaUserId, std::optional(QStringLiteral("user-1")));
        QCOMPARE(record->backgroundRefinementAttemptID, std::optional(ticket->attemptID));
        {
            ModelContext writer(container);
            writer.insert(record);
            writer.save();
        }
        owner->saved(*record, late, container);
        TessimarCore::StreamingRefineResult refined;
        refined.refinedText = QStringLiteral("  Raw words, refined.  ");
        owner->coordinator().receive(TessimarCore::BackgroundRefinementOutcome::refined(refined), *ticket);
        QVERIFY(QTest::qWaitFor([&] { return posted == 1; }, 20000));
        ModelContext reader(container);
        const auto stored = reader.fetch<TranscriptionRecord>();
        QCOMPARE(stored.size(), std::size_t(1));
        QVERIFY(stored[0]->refinedText->startsWith(QStringLiteral("Raw words, refined")));
        QVERIFY(!stored[0]->backgroundRefinementAttemptID);
        const auto ready = readyStore->load().ready;
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready[0].recordID, record->id);
        QCOMPARE(ready[0].sessionID, ticket->attemptID);
        QCOMPARE(ready[0].digest, BackgroundRefinementReadyStore::digest(*stored[0]->refinedText));
    }

    // The helper follows a sign-in some time after it: a renewed credential of the same account, while a
    // dictation's late refinement is on its way, keeps the ticket, and the record takes the refined text;
    // the ready list starts afresh for the new credential.
    void aRenewedCredentialKeepsTheLateRefinement_data() {
        QTest::addColumn<bool>("resultBeforeTheRenewal");
        QTest::addRow("the refined text comes after the renewal") << false;
        QTest::addRow("the refined text came before it") << true;
    }
    void aRenewedCredentialKeepsTheLateRefinement() {
        QFETCH(bool, resultBeforeTheRenewal);
        const QUuid first = signIn(QStringLiteral("user-1"));
        const auto owner = makeOwner();
        const auto ticket = owner->coordinator().reserve(QStringLiteral("user-1"), QUuid::createUuid(),
                                                         QStringLiteral("result-1"));
        QVERIFY(ticket);
        const Delivery late = delivery(*ticket, first);
        const auto record = newRecord();
        owner->prepare(*record, late);
        {
            ModelContext writer(container);
            writer.insert(record);
            writer.save();
        }
        TessimarCore::StreamingRefineResult refined;
        refined.refinedText = QStringLiteral("Raw words, refined.");
        if (resultBeforeTheRenewal)
            owner->coordinator().receive(TessimarCore::BackgroundRefinementOutcome::refined(refined),
                                         *ticket);
        const QUuid second = signIn(QStringLiteral("user-1"));
        QVERIFY(QTest::qWaitFor([&] { return owner->credentialGeneration() == second; }, 20000));
        QVERIFY(owner->coordinator().isPending(*ticket));
        QVERIFY(owner->isCurrent(late));
        QCOMPARE(readyStore->load().generation, std::optional(second));
        owner->saved(*record, late, container);
        if (!resultBeforeTheRenewal)
            owner->coordinator().receive(TessimarCore::BackgroundRefinementOutcome::refined(refined),
                                         *ticket);
        QVERIFY(QTest::qWaitFor([&] { return posted == 1; }, 20000));
        ModelContext reader(container);
        const auto stored = reader.fetch<TranscriptionRecord>();
        QCOMPARE(stored.size(), std::size_t(1));
        QVERIFY(stored[0]->refinedText &&
                stored[0]->refinedText->startsWith(QStringLiteral("Raw words, refined")));
        const auto ready = readyStore->load().ready;
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready[0].identity.credentialGeneration, second);
    }

    // Another account, or none, drops the tickets taken before.
    void anotherAccountDropsTickets_data() {
        QTest::addColumn<QString>("then");
        QTest::addRow("another account signs in") << "user-2";
        QTest::addRow("the account signs out") << "";
    }
    void anotherAccountDropsTickets() {
        QFETCH(QString, then);
        const QUuid first = signIn(QStringLiteral("user-1"));
        const auto owner = makeOwner();
        const auto ticket = owner->coordinator().reserve(QStringLiteral("user-1"), QUuid::createUuid(),
                                                         QStringLiteral("result-1"));
        QVERIFY(ticket);
        const Delivery before = delivery(*ticket, first);
        QVERIFY(owner->isCurrent(before));
        if (then.isEmpty())
            signOut();
        else
            signIn(then);
        QVERIFY(QTest::qWaitFor([&] { return owner->accountID() != std::optional(QStringLiteral("user-1")); },
                                20000));
        QVERIFY(!owner->coordinator().isPending(*ticket));
        QVERIFY(!owner->isCurrent(before));
        QCOMPARE(bool(owner->backgroundRefinementContext()), !then.isEmpty());
    }
};

ORVO_TEST_MAIN(tst_BackgroundRefinementHistoryOwner)
#include "tst_BackgroundRefinementHistoryOwner.moc"
