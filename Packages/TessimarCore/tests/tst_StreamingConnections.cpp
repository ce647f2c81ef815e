#include "StreamingFixture.h"

#include <TessimarCore/Services/Transcription/StreamingConnections.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInSpeechService.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using namespace TessimarCore;
using Record = StreamingConnections::Record;

namespace {

// The part over real streaming clients that connect to the WebSocket stand-in; every write it reports is
// journalled by record.
struct ConnectionsUnderTest {
    ConnectionsUnderTest()
        : connections(&context, [this](Record record, const std::function<void()>& write) {
            write();
            writes.append(record == Record::preconnect ? QStringLiteral("preconnect")
                                                       : QStringLiteral("pending"));
        }) {}

    std::shared_ptr<StreamingASRClient> preconnect(const RecordingAttemptID& owner) {
        auto client = std::make_shared<StreamingASRClient>(nullptr);
        connections.preconnect(owner, client, {speech.baseUrl(), 2, fixedToken()});
        return client;
    }

    TestSupport::StandInSpeechService speech;
    QObject context;
    QStringList writes;
    StreamingConnections connections;
};

} // namespace

// Which attempt's connections a cancel reaches, and what a start's take-over leaves open.
class tst_StreamingConnections : public StreamingTestCase {
    Q_OBJECT

private Q_SLOTS:
    void aCancelReachesOnlyTheOwnersConnection_data() {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("canceller");
        QTest::addColumn<bool>("closed");
        QTest::newRow("the owner cancels its pre-connection") << false << "owner" << true;
        QTest::newRow("another attempt leaves a pre-connection open") << false << "other" << false;
        QTest::newRow("a cancel for anyone closes the pre-connection") << false << "anyone" << true;
        QTest::newRow("a start clears a pre-connection of another attempt")
            << false << "start of other" << true;
        QTest::newRow("the owner's own start keeps its pre-connection") << false << "start of owner" << false;
        QTest::newRow("the owner cancels its pending connection") << true << "owner" << true;
        QTest::newRow("another attempt leaves a pending connection open") << true << "other" << false;
        QTest::newRow("a cancel for anyone closes the pending connection") << true << "anyone" << true;
    }

    void aCancelReachesOnlyTheOwnersConnection() {
        QFETCH(bool, pending);
        QFETCH(QString, canceller);
        QFETCH(bool, closed);
        ConnectionsUnderTest under;
        const RecordingAttemptID owner;
        const RecordingAttemptID other;
        under.preconnect(owner);
        QVERIFY(under.speech.waitForConnections(1));
        if (pending) {
            const auto taken = under.connections.takePreconnect(owner);
            QVERIFY(taken);
            QVERIFY(TestSupport::await(taken->task.outcome()));
        }

        // What a cancel of the pre-connection reports as the owner it cancelled.
        std::optional<std::optional<RecordingAttemptID>> reported;
        if (canceller == QLatin1String("start of other")) {
            under.connections.cancelPreconnectNotOwnedBy(other);
        } else if (canceller == QLatin1String("start of owner")) {
            under.connections.cancelPreconnectNotOwnedBy(owner);
        } else {
            const std::optional<RecordingAttemptID> whose =
                canceller == QLatin1String("owner")   ? std::optional(owner)
                : canceller == QLatin1String("other") ? std::optional(other)
                                                      : std::nullopt;
            if (pending)
                under.connections.cancelPending(whose);
            else
                reported = under.connections.cancelPreconnect(whose);
        }

        const std::optional<RecordingAttemptID> left = closed ? std::nullopt : std::optional(owner);
        QCOMPARE(pending ? under.connections.pendingOwner() : under.connections.preconnectOwner(), left);
        if (reported)
            QCOMPARE(*reported, closed ? std::optional(owner) : std::nullopt);
        if (closed) {
            QVERIFY(under.speech.waitForClosed(0));
        } else {
            settlePendingWork();
            QVERIFY(under.speech.connection(0).open);
        }
    }

    // The start takes the pre-connection over as its pending connection, then its session takes the client.
    void anAttachedConnectionStaysOpen() {
        ConnectionsUnderTest under;
        const RecordingAttemptID owner;
        const auto client = under.preconnect(owner);
        QVERIFY(!under.connections.takePreconnect(RecordingAttemptID()));
        const auto taken = under.connections.takePreconnect(owner);
        QVERIFY(taken);
        QVERIFY(taken->client == client);
        QCOMPARE(under.connections.preconnectOwner(), std::optional<RecordingAttemptID>());
        QCOMPARE(under.connections.pendingOwner(), std::optional(owner));
        QVERIFY(TestSupport::await(taken->task.outcome()));

        under.connections.attachPending(owner);
        QCOMPARE(under.connections.pendingOwner(), std::optional<RecordingAttemptID>());
        settlePendingWork();
        QVERIFY(under.speech.connection(0).open);
        QCOMPARE(under.writes, (QStringList{"preconnect", "preconnect", "pending", "pending"}));
    }

    // Its task never ran, so nothing would ever settle it: the start must still learn it did not connect.
    void aPreconnectionGivenUpBeforeItRanNeverConnects() {
        ConnectionsUnderTest under;
        const RecordingAttemptID owner;
        under.preconnect(owner);
        const auto taken = under.connections.takePreconnect(owner);
        QVERIFY(taken);
        under.connections.cancelPending(owner);
        QVERIFY(!TestSupport::await(taken->task.outcome()));
        settlePendingWork();
        QCOMPARE(under.speech.connectionCount(), 0);
    }
};

ORVO_TEST_MAIN(tst_StreamingConnections)
#include "tst_StreamingConnections.moc"
