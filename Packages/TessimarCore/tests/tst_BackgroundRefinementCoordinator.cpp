#include <CommonKit/AsyncChannel.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementCoordinator.h>
#include <TessimarCore/Services/Transcription/ContinuousSleep.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>

#include <chrono>
#include <memory>

using namespace TessimarCore;
using namespace std::chrono_literals;
using Coordinator = BackgroundRefinementCoordinator;
using Stream = CommonKit::AsyncChannel<BackgroundRefinementOutcome>;

namespace {

const QString account = QStringLiteral("account-1");

StreamingRefineResult refined(const QString& text) {
    StreamingRefineResult result;
    result.refinedText = text;
    result.modelUsed = QStringLiteral("model");
    return result;
}

// Deadlines that run out only when the test says so: one channel per reserved ticket.
struct ManualDeadlines {
    std::shared_ptr<QList<std::shared_ptr<CommonKit::AsyncChannel<bool>>>> waits =
        std::make_shared<QList<std::shared_ptr<CommonKit::AsyncChannel<bool>>>>();

    Coordinator::Sleep sleep() const {
        return [waits = waits](CommonKit::CancellationToken token) -> QCoro::Task<> {
            auto wait = std::make_shared<CommonKit::AsyncChannel<bool>>();
            waits->append(wait);
            co_await wait->next(token);
        };
    }
    void expire(qsizetype index) const { (*waits)[index]->send(true); }
};

// Lets queued tasks run.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class tst_BackgroundRefinementCoordinator : public QObject {
    Q_OBJECT

    ManualDeadlines deadlines;

private Q_SLOTS:
    void init() { deadlines = {}; }

    void reservationRules() {
        Coordinator coordinator(deadlines.sleep());
        QVERIFY(!coordinator.reserve(account, QUuid::createUuid(), QStringLiteral("r1")));
        coordinator.setAccount(account);
        QVERIFY(!coordinator.reserve(QStringLiteral("other"), QUuid::createUuid(), QStringLiteral("r1")));
        QVERIFY(!coordinator.reserve(QString(), QUuid::createUuid(), QStringLiteral("r1")));
        QVERIFY(!coordinator.reserve(account, QUuid::createUuid(), QString()));
        const QUuid attempt = QUuid::createUuid();
        const auto first = coordinator.reserve(account, attempt, QStringLiteral("r1"));
        QVERIFY(first);
        QVERIFY(!coordinator.reserve(account, attempt, QStringLiteral("r2")));
        QVERIFY(!coordinator.reserve(account, QUuid::createUuid(), QStringLiteral("r1")));
        QVERIFY(coordinator.reserve(account, QUuid::createUuid(), QStringLiteral("r2")));
        QVERIFY(!coordinator.reserve(account, QUuid::createUuid(), QStringLiteral("r3")));
        QCOMPARE(coordinator.pendingCount(), 2);
    }

    void resultFirstThenHistory() {
        Coordinator coordinator(deadlines.sleep());
        coordinator.setAccount(account);
        const auto ticket = *coordinator.reserve(account, QUuid::createUuid(), QStringLiteral("r1"));
        auto stream = std::make_shared<Stream>();
        QVERIFY(coordinator.attach(stream, ticket));
        QVERIFY(!coordinator.attach(std::make_shared<Stream>(), ticket));
        stream->send(BackgroundRefinementOutcome::refined(refined(QStringLiteral("Hello."))));
        settle();
        QVERIFY(coordinator.isPending(ticket));

        QStringList applied;
        coordinator.historySaved(
            ticket, [&applied](const StreamingRefineResult& result) { applied << result.refinedText; });
        QCOMPARE(applied, QStringList{"Hello."});
        QVERIFY(!coordinator.isPending(ticket));
        coordinator.historySaved(ticket, [&applied](const StreamingRefineResult&) { applied << "again"; });
        QCOMPARE(applied.size(), 1);
    }

    void historyFirstThenResult() {
        Coordinator coordinator(deadlines.sleep());
        coordinator.setAccount(account);
        const auto ticket = *coordinator.reserve(account, QUuid::createUuid(), QStringLiteral("r1"));
        QStringList applied;
        coordinator.historySaved(
            ticket, [&applied](const StreamingRefineResult& result) { applied << result.refinedText; });
        // A second operation does not replace the first.
        coordinator.historySaved(ticket, [&applied](const StreamingRefineResult&) { applied << "second"; });
        auto stream = std::make_shared<Stream>();
        coordinator.attach(stream, ticket);
        stream->send(BackgroundRefinementOutcome::refined(refined(QStringLiteral("Refined"))));
        stream->send(BackgroundRefinementOutcome::refined(refined(QStringLiteral("ignored"))));
        settle();
        QCOMPARE(applied, QStringList{"Refined"});
        QVERIFY(!coordinator.isPending(ticket));
    }

    void unavailableAndEmptyStreamsDiscard() {
        Coordinator coordinator(deadlines.sleep());
        coordinator.setAccount(account);
        const auto first = *coordinator.reserve(account, QUuid::createUuid(), QStringLiteral("r1"));
        const auto second = *coordinator.reserve(account, QUuid::createUuid(), QStringLiteral("r2"));
        auto unavailable = std::make_shared<Stream>();
        auto empty = std::make_shared<Stream>();
        coordinator.attach(unavailable, first);
        coordinator.attach(empty, second);
        unavailable->send(BackgroundRefinementOutcome::unavailable());
        empty->finish();
        settle();
        QCOMPARE(coordinator.pendingCount(), 0);
    }

    void accountChanges() {
        Coordinator coordinator(deadlines.sleep());
        coordinator.setAccount(account);
        const auto ticket = *coordinator.reserve(account, QUuid::createUuid(), QStringLiteral("r1"));
        auto stream = std::make_shared<Stream>();
        coordinator.attach(stream, ticket);
        settle();
        coordinator.setAccount(account);
        QVERIFY(coordinator.isPending(ticket));
        coordinator.setAccount(std::nullopt);
        QVERIFY(!coordinator.isPending(ticket));
        // The dropped receiver stopped reading its stream.
        settle();
        stream->send(BackgroundRefinementOutcome::unavailable());
        settle();
        QCOMPARE(stream->bufferedCount(), std::size_t(1));
    }

    void deadlineDropsAWaitingTicket() {
        Coordinator coordinator(deadlines.sleep());
        coordinator.setAccount(account);
        const auto ticket = *coordinator.reserve(account, QUuid::createUuid(), QStringLiteral("r1"));
        coordinator.receive(BackgroundRefinementOutcome::refined(refined(QStringLiteral("x"))), ticket);
        settle();
        QCOMPARE(deadlines.waits->size(), 1);
        deadlines.expire(0);
        settle();
        QVERIFY(!coordinator.isPending(ticket));
        bool applied = false;
        coordinator.historySaved(ticket, [&applied](const StreamingRefineResult&) { applied = true; });
        QVERIFY(!applied);
    }

    // Destroyed with tickets pending, the coordinator cancels every ticket's receiver and deadline: the
    // receiver leaves a later outcome unread, the deadline's wait is cancelled, and the saved history's
    // apply step never runs.
    void destroyedWhileTasksWait() {
        auto waits = std::make_shared<QList<CommonKit::CancellationToken>>();
        auto coordinator = std::make_unique<Coordinator>(
            [waits, sleep = deadlines.sleep()](CommonKit::CancellationToken token) {
                waits->append(token);
                return sleep(token);
            });
        coordinator->setAccount(account);
        const auto attached = *coordinator->reserve(account, QUuid::createUuid(), QStringLiteral("r1"));
        const auto saved = *coordinator->reserve(account, QUuid::createUuid(), QStringLiteral("r2"));
        auto stream = std::make_shared<Stream>();
        QVERIFY(coordinator->attach(stream, attached));
        int applied = 0;
        coordinator->historySaved(attached, [&applied](const StreamingRefineResult&) { ++applied; });
        coordinator->historySaved(saved, [&applied](const StreamingRefineResult&) { ++applied; });
        settle();
        QCOMPARE(waits->size(), 2);
        QVERIFY(!waits->at(0).isCancelled() && !waits->at(1).isCancelled());

        coordinator.reset();
        QVERIFY(waits->at(0).isCancelled());
        QVERIFY(waits->at(1).isCancelled());
        settle();
        stream->send(BackgroundRefinementOutcome::refined(refined(QStringLiteral("late"))));
        deadlines.expire(0);
        deadlines.expire(1);
        settle();
        QCOMPARE(stream->bufferedCount(), std::size_t(1));
        QCOMPARE(applied, 0);
    }

    void defaultDeadlineIsAContinuousSleep() {
        const auto started = std::chrono::steady_clock::now();
        TestSupport::await(continuousSleep(30ms));
        QVERIFY(std::chrono::steady_clock::now() - started >= 25ms);
        CommonKit::CancellationSource cancel;
        cancel.cancel();
        QVERIFY_THROWS_EXCEPTION(CommonKit::CancelledError,
                                 TestSupport::await(continuousSleep(10s, cancel.token())));
    }
};

ORVO_TEST_MAIN(tst_BackgroundRefinementCoordinator)
#include "tst_BackgroundRefinementCoordinator.moc"
