#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QCoroTimer>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

QCoro::Task<> finishAfter(std::chrono::milliseconds delay, std::shared_ptr<bool> finished) {
    co_await QCoro::sleepFor(delay);
    *finished = true;
}

} // namespace

class tst_Await : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void returnsTheValueAndRethrows() {
        QCOMPARE(TestSupport::await([]() -> QCoro::Task<int> { co_return 7; }()), 7);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, TestSupport::await([]() -> QCoro::Task<> {
                                     co_await QCoro::sleepFor(1ms);
                                     throw std::logic_error("failed");
                                 }()));
    }

    // A task given up on keeps running; when it ends it must not reach into a later await.
    void taskThatRanOutOfTimeLeavesLaterAwaitsAlone() {
        auto late = std::make_shared<bool>(false);
        bool gaveUp = false;
        try {
            TestSupport::await(finishAfter(200ms, late), 10ms);
        } catch (const std::runtime_error&) {
            gaveUp = true;
        }
        QVERIFY(gaveUp);
        auto next = std::make_shared<bool>(false);
        TestSupport::await(finishAfter(1s, next));
        QVERIFY(*late);
        QVERIFY(*next);
    }
};

ORVO_TEST_MAIN(tst_Await)
#include "tst_Await.moc"
