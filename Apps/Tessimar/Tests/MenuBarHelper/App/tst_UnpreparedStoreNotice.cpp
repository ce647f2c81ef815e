#include "SimulatedKeyInput.h"

#include <CommonKit/StorageFault.h>
#include <CommonUI/SceneGraph.h>
#include <TessimarCore/InputAbstraction/KeyboardEventSequenceBuilder.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <App/UnpreparedStoreNotice.h>
#include <atomic>
#include <chrono>
#include <optional>

using namespace OrvoKeyboardHelper;
using CommonKit::StorageFault;
using TessimarCore::KeyboardEventSequenceBuilder;
using TessimarCore::KeyModifiers;

namespace {

std::optional<QString> shownError(const UnpreparedStoreNotice& notice) {
    const std::optional<PopupContent>& popup = notice.overlaySession().overlay().popup;
    if (!popup || !popup->isError())
        return std::nullopt;
    return std::get<PopupContent::Error>(popup->value).message;
}

} // namespace

// The notice of a store that could not be prepared, pressed through the real key processor: each press
// asks for another attempt at once and probes the store's folder on a worker, so that a disk that stalls
// the probe never holds the main thread; the popup names what the probe found, in the words of the fault.
class tst_UnpreparedStoreNotice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // As the helper draws its windows.
    void initTestCase() { CommonUI::SceneGraph::chooseSoftwareUnlessNamed(); }

    void aPressProbesOffTheMainThread_data() {
        QTest::addColumn<std::optional<StorageFault>>("fault");
        QTest::addColumn<QString>("messageKey");
        QTest::addRow("full") << std::optional(StorageFault::full) << "error.dictationsDisk.full";
        QTest::addRow("read-only") << std::optional(StorageFault::readOnly)
                                   << "error.dictationsDisk.readOnly";
        QTest::addRow("denied") << std::optional(StorageFault::denied) << "error.dictationsDisk.denied";
        QTest::addRow("takes writes") << std::optional<StorageFault>() << QString();
    }
    void aPressProbesOffTheMainThread() {
        QFETCH(std::optional<StorageFault>, fault);
        QFETCH(QString, messageKey);
        Testing::SimulatedKeyInput input;
        QSemaphore stalled;
        std::atomic<QThread*> probedOn = nullptr;
        std::atomic<int> probes = 0;
        int retries = 0;
        UnpreparedStoreNotice notice({.coordinator = input.coordinator.get(),
                                      .probe =
                                          [&] {
                                              probedOn = QThread::currentThread();
                                              ++probes;
                                              // A disk that holds the write until the test lets go.
                                              stalled.acquire();
                                              return fault;
                                          },
                                      .retryPreparation = [&] { ++retries; }});

        input.keys(KeyboardEventSequenceBuilder().flagsChanged(KeyModifiers::fn()));
        // The press came back while the probe still waits on the disk.
        QTRY_COMPARE(probes.load(), 1);
        QCOMPARE(retries, 1);
        QVERIFY(probedOn.load() != QThread::currentThread());
        QCOMPARE(shownError(notice), std::nullopt);
        // A second press meanwhile asks for an attempt again, and for no second probe.
        input.keys(KeyboardEventSequenceBuilder().flagsChanged({}).flagsChanged(KeyModifiers::fn()));
        QCOMPARE(retries, 2);

        stalled.release();
        if (fault)
            QTRY_COMPARE(shownError(notice),
                         std::optional(TessimarCore::LocalizedStrings::localized(messageKey)));
        else
            QTest::qWait(200);
        if (!fault)
            QCOMPARE(shownError(notice), std::nullopt);
        QCOMPARE(probes.load(), 1);
        input.keys(KeyboardEventSequenceBuilder().flagsChanged({}));
    }

    // The last press waits for the attempt at the store it asked for: the store, once ready, takes it
    // once, with its shortcut and its kind; an attempt that failed leaves none waiting.
    void thePressAwaitingTheStore() {
        Testing::SimulatedKeyInput input;
        int retries = 0;
        UnpreparedStoreNotice notice({.coordinator = input.coordinator.get(),
                                      .probe = [] { return std::optional<StorageFault>(); },
                                      .retryPreparation = [&] { ++retries; }});
        QVERIFY(!notice.takePressAwaitingStore());

        const auto beforePress = std::chrono::steady_clock::now();
        input.keys(KeyboardEventSequenceBuilder().flagsChanged(KeyModifiers::fn()));
        QCOMPARE(retries, 1);
        std::optional<TriggerPress> press = notice.takePressAwaitingStore();
        QVERIFY(press);
        QVERIFY(press->pressedAt >= beforePress);
        QVERIFY(press->pressedAt <= std::chrono::steady_clock::now());
        QCOMPARE(press->shortcut, TessimarCore::KeyboardShortcut::fn());
        QCOMPARE(press->handsFree, std::nullopt);
        QVERIFY(!notice.takePressAwaitingStore());

        input.keys(KeyboardEventSequenceBuilder().flagsChanged({}).flagsChanged(KeyModifiers::fn()));
        QCOMPARE(retries, 2);
        notice.storeAttemptFailed();
        QVERIFY(!notice.takePressAwaitingStore());
        input.keys(KeyboardEventSequenceBuilder().flagsChanged({}));
        // Its probe ends before the notice does.
        QTest::qWait(100);
    }

    // A notice gone while its probe still runs is left alone when the probe ends.
    void aNoticeGoneBeforeItsProbe() {
        Testing::SimulatedKeyInput input;
        QSemaphore stalled;
        std::atomic<bool> started = false;
        std::atomic<bool> ended = false;
        {
            UnpreparedStoreNotice notice({.coordinator = input.coordinator.get(), .probe = [&] {
                                              started = true;
                                              stalled.acquire();
                                              ended = true;
                                              return std::optional(StorageFault::full);
                                          }});
            input.keys(KeyboardEventSequenceBuilder().flagsChanged(KeyModifiers::fn()));
            // Gone once the probe runs, however late a loaded machine starts it.
            QTRY_VERIFY(started.load());
        }
        stalled.release();
        QTRY_VERIFY(ended.load());
        QTest::qWait(100);
    }
};

ORVO_TEST_MAIN(tst_UnpreparedStoreNotice)
#include "tst_UnpreparedStoreNotice.moc"
