#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <thread>

using namespace TessimarCore;
using Authority = AudioCaptureStopReceipt::CompletionAuthority;

class tst_AudioCaptureStopReceipt : public QObject {
    Q_OBJECT

    static QCoro::Task<> waitAndRecord(std::shared_ptr<AudioCaptureStopReceipt> receipt,
                                       std::vector<int>& order, int id) {
        co_await receipt->wait();
        order.push_back(id);
    }

private Q_SLOTS:
    void initiallyStoppedNeverWaits() {
        auto receipt = std::make_shared<AudioCaptureStopReceipt>(QUuid::createUuid(), true);
        QVERIFY(receipt->isComplete());
        TestSupport::await(receipt->wait(), std::chrono::milliseconds(100));
        QVERIFY(!receipt->complete(Authority::recorderLifecycle));
    }

    void waitersResumeInArrivalOrder() {
        auto receipt = std::make_shared<AudioCaptureStopReceipt>(QUuid::createUuid(), false);
        std::vector<int> order;
        auto first = waitAndRecord(receipt, order, 1);
        auto second = waitAndRecord(receipt, order, 2);
        QCoreApplication::processEvents();
        QVERIFY(order.empty());
        QVERIFY(receipt->complete(Authority::recorderLifecycle));
        TestSupport::await(std::move(first));
        TestSupport::await(std::move(second));
        QCOMPARE(order, std::vector<int>({1, 2}));
        TestSupport::await(waitAndRecord(receipt, order, 3));
        QCOMPARE(order.back(), 3);
        QVERIFY(!receipt->complete(Authority::recorderLifecycle));
        QVERIFY(!receipt->requiresProcessReplacement());
    }

    void abandonedWorkerAloneCompletes() {
        auto receipt = std::make_shared<AudioCaptureStopReceipt>(QUuid::createUuid(), false);
        std::vector<int> order;
        auto waiter = waitAndRecord(receipt, order, 1);
        receipt->transferCompletionToAbandonedWorker();
        QVERIFY(receipt->requiresProcessReplacement());
        QVERIFY(!receipt->complete(Authority::recorderLifecycle));
        QVERIFY(!receipt->isComplete());
        QCoreApplication::processEvents();
        QVERIFY(order.empty());
        // The worker completes from its own thread; the waiter still resumes on this one.
        bool completed = false;
        std::thread worker([&] { completed = receipt->complete(Authority::abandonedWorker); });
        worker.join();
        QVERIFY(completed);
        TestSupport::await(std::move(waiter));
        QCOMPARE(order, std::vector<int>({1}));
        QVERIFY(receipt->requiresProcessReplacement());
    }

    void transferOnACompleteReceiptChangesNothing() {
        auto receipt = std::make_shared<AudioCaptureStopReceipt>(QUuid::createUuid(), true);
        receipt->transferCompletionToAbandonedWorker();
        QVERIFY(!receipt->requiresProcessReplacement());
        QVERIFY(receipt->isComplete());
        QVERIFY(!receipt->complete(Authority::abandonedWorker));
    }
};

ORVO_TEST_MAIN(tst_AudioCaptureStopReceipt)
#include "tst_AudioCaptureStopReceipt.moc"
