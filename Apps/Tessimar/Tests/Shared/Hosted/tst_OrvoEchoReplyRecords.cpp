#include "StoreTestSupport.h"

#include <CommonAuth/AuthClient.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Hosted/OrvoEchoAPIClient.h>
#include <Shared/Hosted/OrvoEchoReplyCoordinator.h>
#include <Shared/Hosted/OrvoEchoReplyTelemetryEvent.h>
#include <Shared/Hosted/OrvoEchoRequest.h>
#include <Shared/Statistics/OrvoEchoUsageStore.h>
#include <Shared/Statistics/OrvoEchoUsageWorker.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Services/KeyboardSession/ContinuousDictationStore.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTest>

using namespace OrvoKeyboard;
using TessimarCore::OrvoEchoErrorCode;
using TessimarCore::OrvoEchoWebSearchMode;

namespace {

OrvoEchoRequest request(std::optional<OrvoEchoWebSearchMode> mode,
                        std::optional<QString> locale = std::nullopt,
                        std::optional<QString> clientVersion = std::nullopt) {
    return {QStringLiteral("S-1"), QStringLiteral("T-2"),    QStringLiteral("What is \"echo\"?"),
            std::move(locale),     std::move(clientVersion), mode};
}

using Event = OrvoEchoReplyTelemetryEvent;

Event published(std::optional<qint64> maxTurnPairs) {
    return {Event::Published{3, false, 840, 120, true, 2, maxTurnPairs}};
}

} // namespace

Q_DECLARE_METATYPE(OrvoKeyboard::OrvoEchoRequest)

class tst_OrvoEchoReplyRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("orvoechoreply")); }

    void aRequestWritesItsKeysInOrder_data() {
        QTest::addColumn<OrvoEchoRequest>("request");
        QTest::addColumn<QByteArray>("json");
        const QByteArray head =
            "{\"session_id\":\"S-1\",\"turn_id\":\"T-2\",\"prompt\":\"What is \\\"echo\\\"?\"";
        QTest::addRow("without locale, version and mode: three keys") << request(std::nullopt) << head + "}";
        QTest::addRow("web search disabled writes none")
            << request(OrvoEchoWebSearchMode::disabled) << head + ",\"web_search\":\"none\"}";
        QTest::addRow("every field, in order")
            << request(OrvoEchoWebSearchMode::automatic, QStringLiteral("de-DE"), QStringLiteral("1.4.0"))
            << head + ",\"locale\":\"de-DE\",\"client_version\":\"1.4.0\",\"web_search\":\"auto\"}";
        QTest::addRow("web search required")
            << request(OrvoEchoWebSearchMode::required, QStringLiteral("en-GB"))
            << head + ",\"locale\":\"en-GB\",\"web_search\":\"required\"}";
    }
    void aRequestWritesItsKeysInOrder() {
        QFETCH(OrvoEchoRequest, request);
        QFETCH(QByteArray, json);
        QCOMPARE(request.encoded(), json);
    }

    void requestsAreEqualOnlyFieldByField() {
        QVERIFY(request(OrvoEchoWebSearchMode::disabled) == request(OrvoEchoWebSearchMode::disabled));
        // No mode is not the disabled mode, and no locale is not an empty one.
        QVERIFY(!(request(OrvoEchoWebSearchMode::disabled) == request(std::nullopt)));
        QVERIFY(!(request(std::nullopt, QString()) == request(std::nullopt)));
        QVERIFY(!(request(std::nullopt, std::nullopt, QStringLiteral("1")) == request(std::nullopt)));
    }

    void telemetryEventsCompareCaseAndPayload() {
        QVERIFY(published(std::nullopt) == published(std::nullopt));
        QVERIFY(published(0) == published(0));
        // An absent turn-pair limit is not a limit of 0.
        QVERIFY(!(published(std::nullopt) == published(0)));
        QVERIFY(!(Event{Event::Started{3, false}} == Event{Event::Started{3, true}}));
        const Event failed{Event::Failed{3, false, 840, OrvoEchoErrorCode::connectionLost, true}};
        QVERIFY(failed == (Event{Event::Failed{3, false, 840, OrvoEchoErrorCode::connectionLost, true}}));
        QVERIFY(!(failed == Event{Event::Failed{3, false, 840, OrvoEchoErrorCode::replyCancelled, true}}));
        QVERIFY(!(Event{Event::Started{3, false}} == published(std::nullopt)));
    }

    void theClientHoldsItsSessionAndAccount() {
        QNetworkAccessManager session;
        OrvoEchoAPIClient client(session, CommonAuth::AuthClient::shared());
        QCOMPARE(&client.session(), &session);
        QCOMPARE(&client.authClient(), &CommonAuth::AuthClient::shared());
        QVERIFY(!client.baseURLProvider());
        QVERIFY(client.trustedBaseURLsProvider().isEmpty());
        QVERIFY(client.blockedBaseURLsProvider().isEmpty());
        QVERIFY(!client.allowsInsecureTrustedBaseURLs);
    }

    // The coordinator keeps its dependencies and starts with nothing running; its usage sink, served by
    // the usage worker's recording, counts a reply once in the shared settings.
    void theCoordinatorHoldsItsDependenciesAndStartsEmpty() {
        const QString folder = StoreTestSupport::freshFolder(QStringLiteral("echo-reply"));
        auto defaults =
            std::make_shared<CommonSettings::UserDefaults>(folder + QStringLiteral("/shared.conf"));
        auto worker = std::make_shared<OrvoEchoUsageWorker>(
            std::make_shared<OrvoEchoUsageStore>(defaults, folder + QStringLiteral("/orvo_echo_usage.lock")),
            [] { return QDateTime::currentDateTimeUtc(); });
        QNetworkAccessManager session;
        auto client = std::make_shared<OrvoEchoAPIClient>(session, CommonAuth::AuthClient::shared());
        TessimarCore::ContinuousDictationStore store(
            {QStringLiteral("group.org.orvokeyboard.tests.orvoechoreply.%1")
                 .arg(QCoreApplication::applicationPid())});
        QList<Event> events;
        OrvoEchoReplyCoordinator coordinator(
            client, store, {}, [] { return std::optional<quint64>(4); },
            [&events](const Event& event, std::optional<quint64>) { events.append(event); },
            [worker](QUuid turnID, qint64 words) -> QCoro::Task<> { co_await worker->record(turnID, words); },
            [] { return std::optional(OrvoEchoWebSearchMode::required); }, [] { return 12.5; });

        QCOMPARE(coordinator.client(), std::static_pointer_cast<OrvoEchoAPIClientProtocol>(client));
        QCOMPARE(&coordinator.store(), &store);
        QVERIFY(!coordinator.requestBackgroundExecution());
        QCOMPARE(coordinator.telemetryIdentityGenerationProvider()(), std::optional<quint64>(4));
        QCOMPARE(coordinator.webSearchModeProvider()(), std::optional(OrvoEchoWebSearchMode::required));
        QCOMPARE(coordinator.monotonicNow()(), 12.5);
        coordinator.telemetrySink()(published(0), 4);
        QCOMPARE(events, QList<Event>{published(0)});
        QVERIFY(coordinator.replyTasks().isEmpty());
        QVERIFY(coordinator.absorbTasks().isEmpty());
        QVERIFY(coordinator.controlPollTasks().isEmpty());
        QVERIFY(coordinator.activeTurnBySession().isEmpty());
        QVERIFY(coordinator.retryContextByTurn().isEmpty());
        QVERIFY(!coordinator.lastControlSignal());

        const QUuid turn = QUuid::createUuid();
        TestSupport::await(coordinator.replyUsageSink()(turn, 17));
        TestSupport::await(coordinator.replyUsageSink()(turn, 17));
        defaults->synchronize();
        const auto usage = TessimarCore::decodeRecord<OrvoEchoUsageSnapshot>(
            defaults->data(OrvoEchoUsageStore::snapshotKey).value_or(QByteArray()));
        QVERIFY(usage);
        QCOMPARE(usage->replyCount, 1);
        QCOMPARE(usage->replyWordCount, 17);
        QCOMPARE(worker->completedTransactionSequence(), quint64(2));
    }
};

ORVO_TEST_MAIN(tst_OrvoEchoReplyRecords)
#include "tst_OrvoEchoReplyRecords.moc"
