#include <TessimarCore/InputAbstraction/KeyboardEventSequenceBuilder.h>
#include <TessimarCore/InputAbstraction/MockKeyboardInputSource.h>
#include <TestSupport/TestMain.h>

#include <thread>

using namespace TessimarCore;
using namespace std::chrono_literals;
using R = InputProcessingResult;

class tst_KeyboardInputSource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newSourcePassesAndRecords() {
        MockKeyboardInputSource source;
        QVERIFY(!source.isActive());
        QVERIFY(!source.eventHandler());
        const auto events = KeyboardEventSequenceBuilder::escapePress();
        QCOMPARE(source.simulateEvent(events.first()), R::passThrough);
        QCOMPARE(source.eventHistory(), QList<KeyboardInputEvent>{events.first()});
    }

    void handlerDecidesEveryEventInOrder() {
        MockKeyboardInputSource source;
        source.setEventHandler([](const KeyboardInputEvent&) { return R::block; });
        const auto events = KeyboardEventSequenceBuilder::fnSpace().first(3);
        QCOMPARE(source.simulateEvents(events), QList<R>(3, R::block));
        QCOMPARE(source.eventHistory(), events);
    }

    void stopAndReset() {
        MockKeyboardInputSource source;
        source.setEventHandler([](const KeyboardInputEvent&) { return R::block; });
        source.start();
        QVERIFY(source.isActive());
        const auto events = KeyboardEventSequenceBuilder::escapePress();
        source.simulateEvents(events);
        source.stop();
        QVERIFY(!source.isActive());
        QVERIFY(source.eventHistory().isEmpty());
        // A stopped source still delivers.
        QCOMPARE(source.simulateEvent(events.first()), R::block);
        source.reset();
        QVERIFY(source.eventHistory().isEmpty());
        QCOMPARE(source.simulateEvent(events.first()), R::passThrough);
    }

    void handlerMayCallBackIntoTheSource() {
        MockKeyboardInputSource source;
        source.setEventHandler([&source](const KeyboardInputEvent&) {
            return source.eventHistory().size() > 1 ? R::block : R::passThrough;
        });
        const auto events = KeyboardEventSequenceBuilder::escapePress();
        QCOMPARE(source.simulateEvents(events), (QList<R>{R::passThrough, R::block}));
    }

    void usableFromSeveralThreads() {
        MockKeyboardInputSource source;
        source.setEventHandler([](const KeyboardInputEvent&) { return R::block; });
        const auto events = KeyboardEventSequenceBuilder::fnSpace();
        std::thread other([&] {
            for (int i = 0; i < 200; ++i)
                source.simulateEvents(events);
        });
        for (int i = 0; i < 200; ++i)
            source.simulateEvents(events);
        other.join();
        QCOMPARE(source.eventHistory().size(), 1600);
    }

    void readySequences() {
        const auto fnSpace = KeyboardEventSequenceBuilder::fnSpace();
        QCOMPARE(fnSpace.size(), 4);
        for (int i = 1; i < fnSpace.size(); ++i)
            QCOMPARE(fnSpace[i].timestamp - fnSpace[i - 1].timestamp,
                     KeyboardEventSequenceBuilder::Clock::duration(10ms));
        QCOMPARE(fnSpace[1].keyCode, std::optional<quint16>(49));
        QCOMPARE(fnSpace[1].modifiers, KeyModifiers::fn());
        QCOMPARE(fnSpace[3].modifiers, KeyModifiers::none());

        const auto press = KeyboardEventSequenceBuilder::fnPressRelease();
        QCOMPARE(press[1].timestamp - press[0].timestamp,
                 KeyboardEventSequenceBuilder::Clock::duration(110ms));
        QVERIFY(!press[0].keyCode);
        const auto ctrlOption = KeyboardEventSequenceBuilder::ctrlOptionPressRelease();
        QCOMPARE(ctrlOption[0].modifiers, KeyModifiers::ctrlOption());
        // Each ready sequence starts at its own current time.
        QVERIFY(KeyboardEventSequenceBuilder::fnPressRelease()[0].timestamp >= press[0].timestamp);
        QCOMPARE(KeyboardEventSequenceBuilder::escapePress()[1].eventType,
                 KeyboardEventType(KeyboardEventType::keyUp));
    }
};

ORVO_TEST_MAIN(tst_KeyboardInputSource)
#include "tst_KeyboardInputSource.moc"
