#include <CommonKit/AsyncChannel.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/Race.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonKit/Timeout.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace CommonKit;
Q_DECLARE_METATYPE(CommonKit::ChannelTermination)
using namespace std::chrono_literals;

namespace {

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value, CancellationToken token = {}) {
    co_await sleepFor(delay, token);
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds delay) {
    co_await sleepFor(delay);
    throw std::runtime_error("boom");
}

// An owner whose coroutine must not touch it once it is gone.
class Owner : public QObject {
public:
    int resumedWhileAlive = 0;
    QCoro::Task<> waitThenTouch(AsyncChannel<int>& channel) {
        QPointer<Owner> self(this);
        const auto value = co_await channel.next();
        Q_UNUSED(value);
        if (!self)
            co_return;
        ++resumedWhileAlive;
    }
};

} // namespace

class tst_AsyncPrimitives : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cancellationRunsCallbacksOnce() {
        CancellationSource source;
        int calls = 0;
        const auto registration = source.token().onCancel([&] { ++calls; });
        QVERIFY(!source.token().isCancelled());
        source.cancel();
        source.cancel();
        QCOMPARE(calls, 1);
        QVERIFY(source.token().isCancelled());
        QVERIFY_THROWS_EXCEPTION(CancelledError, source.token().throwIfCancelled());
    }

    void cancellationCallbackAfterCancelRunsAtOnce() {
        CancellationSource source;
        source.cancel();
        bool ran = false;
        const auto registration = source.token().onCancel([&] { ran = true; });
        QVERIFY(ran);
    }

    void droppedRegistrationIsNotCalled() {
        CancellationSource source;
        bool ran = false;
        {
            const auto registration = source.token().onCancel([&] { ran = true; });
        }
        source.cancel();
        QVERIFY(!ran);
    }

    void defaultTokenIsNeverCancelled() {
        const CancellationToken token;
        QVERIFY(!token.canBeCancelled());
        QVERIFY(!token.isCancelled());
    }

    void sleepEndsEarlyWhenCancelled() {
        CancellationSource source;
        QTimer::singleShot(20ms, [&] { source.cancel(); });
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY_THROWS_EXCEPTION(CancelledError, TestSupport::await(sleepFor(5s, source.token())));
        QVERIFY(elapsed.elapsed() < 2000);
    }

    void raceReturnsTheFirstAndCancelsTheLoser() {
        CancellationSource fast;
        CancellationSource slow;
        auto winner = TestSupport::await(
            race(valueAfter(10ms, 1, fast.token()), valueAfter(5s, 2, slow.token()), fast, slow));
        QCOMPARE(winner.index(), 0u);
        QCOMPARE(std::get<0>(winner), 1);
        QVERIFY(slow.isCancelled());
        QVERIFY(!fast.isCancelled());
    }

    void raceOfVoidAndValue() {
        CancellationSource a;
        CancellationSource b;
        auto winner = TestSupport::await(race(sleepFor(5s, a.token()), valueAfter(5ms, 7, b.token()), a, b));
        QCOMPARE(winner.index(), 1u);
        QCOMPARE(std::get<1>(winner), 7);
        QVERIFY(a.isCancelled());
    }

    void raceFailsWithTheFirstError() {
        CancellationSource a;
        CancellationSource b;
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error, TestSupport::await(race(failAfter(5ms), valueAfter(5s, 2, b.token()), a, b)));
        QVERIFY(b.isCancelled());
    }

    void timeoutThrowsAndCancelsTheTask() {
        CancellationSource work;
        QVERIFY_THROWS_EXCEPTION(
            TimeoutError, TestSupport::await(withTimeout(valueAfter(5s, 1, work.token()), 30ms, work)));
        QVERIFY(work.isCancelled());
    }

    void timeoutPassesTheValueAndTheTaskError() {
        QCOMPARE(TestSupport::await(withTimeout(valueAfter(5ms, 42), 5s)), 42);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TestSupport::await(withTimeout(failAfter(5ms), 5s)));
    }

    void channelDeliversInOrderThenEnds() {
        AsyncChannel<int> channel;
        channel.send(1);
        channel.send(2);
        QTimer::singleShot(10ms, [&] {
            channel.send(3);
            channel.finish();
        });
        QList<int> received;
        while (auto value = TestSupport::await(channel.next()))
            received.append(*value);
        QCOMPARE(received, (QList<int>{1, 2, 3}));
        QVERIFY(!channel.send(4));
    }

    void channelRethrowsTheFinishingErrorAfterTheValues() {
        AsyncChannel<int> channel;
        channel.send(1);
        channel.finish(std::make_exception_ptr(std::runtime_error("stream failed")));
        QCOMPARE(TestSupport::await(channel.next()), std::optional<int>(1));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TestSupport::await(channel.next()));
    }

    void channelKeepsTheNewestWhenBounded() {
        AsyncChannel<int> channel(2);
        for (int i = 1; i <= 5; ++i)
            channel.send(i);
        channel.finish();
        QCOMPARE(channel.droppedCount(), 3u);
        QCOMPARE(TestSupport::await(channel.next()), std::optional<int>(4));
        QCOMPARE(TestSupport::await(channel.next()), std::optional<int>(5));
        QCOMPARE(TestSupport::await(channel.next()), std::nullopt);
    }

    void channelWaitIsCancellable() {
        AsyncChannel<int> channel;
        CancellationSource source;
        QTimer::singleShot(10ms, [&] { source.cancel(); });
        QVERIFY_THROWS_EXCEPTION(CancelledError, TestSupport::await(channel.next(source.token())));
    }

    void destroyedChannelWakesItsConsumer() {
        auto channel = std::make_unique<AsyncChannel<int>>();
        QTimer::singleShot(10ms, [&] { channel.reset(); });
        QCOMPARE(TestSupport::await(channel->next()), std::nullopt);
    }

    void terminationHookTellsHowTheChannelEnded_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<ChannelTermination>("expected");
        QTest::addColumn<bool>("senderRefusedAfterwards");
        QTest::newRow("producer finishes") << "finish" << ChannelTermination::finished << true;
        QTest::newRow("sender finishes") << "sender finish" << ChannelTermination::finished << true;
        QTest::newRow("consumer cancels") << "cancel" << ChannelTermination::cancelled << true;
        QTest::newRow("consumer drops the channel") << "drop" << ChannelTermination::cancelled << true;
    }

    void terminationHookTellsHowTheChannelEnded() {
        QFETCH(QString, ending);
        QFETCH(ChannelTermination, expected);
        QFETCH(bool, senderRefusedAfterwards);
        auto channel = std::make_unique<AsyncChannel<int>>();
        const auto sender = channel->sender();
        QList<ChannelTermination> seen;
        channel->onTermination([&](ChannelTermination how) { seen.append(how); });
        QVERIFY(sender.send(1));
        if (ending == "finish")
            channel->finish();
        else if (ending == "sender finish")
            sender.finish();
        else if (ending == "cancel")
            channel->cancel();
        else
            channel.reset();
        if (channel) {
            channel->finish();
            channel->cancel();
        }
        QCOMPARE(seen, (QList<ChannelTermination>{expected}));
        QCOMPARE(!sender.send(2), senderRefusedAfterwards);
        QVERIFY(sender.isFinished());
    }

    void cancelledChannelDropsWhatItHeld() {
        AsyncChannel<int> channel;
        channel.send(1);
        channel.cancel();
        QCOMPARE(channel.bufferedCount(), 0u);
        QCOMPARE(TestSupport::await(channel.next()), std::nullopt);
    }

    void finishedChannelStillYieldsItsValuesToItsConsumer() {
        AsyncChannel<int> channel;
        const auto sender = channel.sender();
        sender.send(7);
        sender.finish();
        QCOMPARE(TestSupport::await(channel.next()), std::optional<int>(7));
        QCOMPARE(TestSupport::await(channel.next()), std::nullopt);
    }

    void terminationHookSetAfterTheEndRunsAtOnce() {
        AsyncChannel<int> channel;
        channel.finish();
        std::optional<ChannelTermination> seen;
        channel.onTermination([&](ChannelTermination how) { seen = how; });
        QCOMPARE(seen, std::optional(ChannelTermination::finished));
    }

    void terminationHookMayReleaseTheProducer() {
        // A producer that owns the only other reference to its state and is released by the hook.
        auto channel = std::make_unique<AsyncChannel<int>>();
        auto producer = std::make_shared<AsyncChannel<int>::Sender>(channel->sender());
        channel->onTermination(
            [producer = std::move(producer)](ChannelTermination) mutable { producer.reset(); });
        channel.reset();
    }

    void ownerDeletedWhileItsCoroutineWaits() {
        auto owner = std::make_unique<Owner>();
        auto channel = std::make_unique<AsyncChannel<int>>();
        QPointer<Owner> watch(owner.get());
        owner->waitThenTouch(*channel);
        owner.reset();
        channel.reset(); // wakes the coroutine on a later turn, after its owner is gone
        QTest::qWait(20);
        QVERIFY(watch.isNull());
    }

    void ownerAliveSeesTheValue() {
        Owner owner;
        AsyncChannel<int> channel;
        auto task = owner.waitThenTouch(channel);
        channel.send(1);
        TestSupport::await(std::move(task));
        QCOMPARE(owner.resumedWhileAlive, 1);
    }

    void launchStartsOnALaterTurnInOrder() {
        QObject context;
        QList<int> order;
        const auto first = launch(&context, [&](CancellationToken) -> QCoro::Task<> {
            order.append(1);
            co_return;
        });
        const auto second = launch(&context, [&](CancellationToken) -> QCoro::Task<> {
            order.append(2);
            co_return;
        });
        QVERIFY(order.isEmpty());
        QVERIFY(!first.hasStarted());
        TestSupport::await(second.finished());
        QCOMPARE(order, (QList<int>{1, 2}));
        QVERIFY(first.isFinished());
    }

    void launchCancelledBeforeItStartsNeverRuns() {
        QObject context;
        bool ran = false;
        const auto handle = launch(&context, [&](CancellationToken) -> QCoro::Task<> {
            ran = true;
            co_return;
        });
        handle.cancel();
        TestSupport::await(handle.finished());
        QVERIFY(!ran);
        QVERIFY(!handle.hasStarted());
    }

    void launchCancelledWhileRunningCancelsItsToken() {
        QObject context;
        bool sawCancellation = false;
        const auto handle = launch(&context, [&](CancellationToken token) -> QCoro::Task<> {
            try {
                co_await sleepFor(5s, token);
            } catch (const CancelledError&) {
                sawCancellation = true;
                throw;
            }
        });
        QTimer::singleShot(10ms, [&] { handle.cancel(); });
        TestSupport::await(handle.finished());
        QVERIFY(sawCancellation);
    }

    void launchWithContextGoneNeverRuns() {
        auto context = std::make_unique<QObject>();
        bool ran = false;
        const auto handle = launch(context.get(), [&](CancellationToken) -> QCoro::Task<> {
            ran = true;
            co_return;
        });
        context.reset();
        TestSupport::await(handle.finished());
        QVERIFY(!ran);
    }
};

ORVO_TEST_MAIN(tst_AsyncPrimitives)
#include "tst_AsyncPrimitives.moc"
