#include "ProcessorHarness.h"

#include <TestSupport/TestMain.h>

using namespace TessimarCore;
using namespace std::chrono_literals;
using M = KeyModifiers;
using S = KeyboardShortcut;

Q_DECLARE_METATYPE(TessimarCore::KeyModifiers)
using Sequence = KeyboardEventSequenceBuilder;
using R = InputProcessingResult;

namespace {

constexpr quint16 space = 49;
constexpr quint16 escape = 53;
constexpr quint16 letterA = 0;
constexpr quint16 letterQ = 12;

QList<R> all(R verdict, int count) {
    return QList<R>(count, verdict);
}

ShortcutConfiguration withoutFn() {
    ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
    configuration.primaryModifiers = {S::ctrlOption()};
    configuration.handsFreeToggle = {S::ctrlOptionSpace()};
    configuration.translationToggle = {S::ctrlShift()};
    configuration.enableBackupShortcuts = false;
    return configuration;
}

} // namespace

class tst_KeyboardInputProcessor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fnAloneIsSwallowedAndTalks() {
        ProcessorHarness harness;
        QCOMPARE(harness.send(Sequence::fnPressRelease()), all(R::block, 2));
        QCOMPARE(harness.takeOutputs(),
                 (QStringList{"modifierStateChanged(Right Ctrl, pressed)", "primaryKeyDown(Right Ctrl)",
                              "modifierStateChanged(Right Ctrl, released)", "primaryKeyUp(Right Ctrl)"}));
        QVERIFY(!harness.processor.isFnPressed());
    }

    void fnWithControlAddedLetsTheReleaseThrough() {
        ProcessorHarness harness;
        const auto events = harness.sequence()
                                .flagsChanged(M::fn())
                                .flagsChanged(M::fn() | M::control())
                                .flagsChanged(M::none())
                                .build();
        QCOMPARE(harness.send(events), (QList<R>{R::block, R::passThrough, R::passThrough}));
        QCOMPARE(harness.takeOutputs(),
                 (QStringList{"modifierStateChanged(Right Ctrl, pressed)", "primaryKeyDown(Right Ctrl)",
                              "modifierStateChanged(Right Ctrl, released)", "primaryKeyUp(Right Ctrl)"}));
    }

    void fnAndControlTogetherAreNoPrimaryPress() {
        ProcessorHarness harness;
        harness.send(harness.sequence().flagsChanged(M::fn() | M::control()).flagsChanged(M::none()).build());
        QCOMPARE(harness.takeOutputs(), QStringList());
    }

    void fnWithShiftCountsAsFnAlone() {
        ProcessorHarness harness;
        QCOMPARE(harness.send(harness.sequence().flagsChanged(M::fn() | M::shift()).build()),
                 QList<R>{R::block});
    }

    void fnUsedWithALetterLetsTheReleaseThrough() {
        ProcessorHarness harness;
        const auto events = harness.sequence()
                                .flagsChanged(M::fn())
                                .keyDown(letterA, M::fn())
                                .keyUp(letterA, M::fn())
                                .flagsChanged(M::none())
                                .build();
        QCOMPARE(harness.send(events), (QList<R>{R::block, R::passThrough, R::passThrough, R::passThrough}));
    }

    void fnPassesWhenNoShortcutUsesIt() {
        ProcessorHarness harness(withoutFn());
        QCOMPARE(harness.send(Sequence::fnPressRelease()), all(R::passThrough, 2));
        QCOMPARE(harness.takeOutputs(), QStringList());
    }

    // Switched on, the backup Control + Alt shortcuts work with the sides as X reports them.
    void controlAltWorksOnceBackupsAreOn() {
        ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
        configuration.enableBackupShortcuts = true;
        ProcessorHarness harness(configuration);
        const M leftCtrlAlt = M::ctrlOption() | M::leftControl() | M::leftOption();
        QCOMPARE(harness.send(harness.sequence()
                                  .flagsChanged(M::control() | M::leftControl())
                                  .flagsChanged(leftCtrlAlt)
                                  .delay(300ms)
                                  .flagsChanged(M::none())
                                  .build()),
                 all(R::passThrough, 3));
        QCOMPARE(harness.takeOutputs(),
                 (QStringList{"modifierStateChanged(^⌥, pressed)", "primaryKeyDown(^⌥)",
                              "modifierStateChanged(^⌥, released)", "primaryKeyUp(^⌥)"}));
        QCOMPARE(
            harness.send(harness.sequence().flagsChanged(leftCtrlAlt).keyDown(space, leftCtrlAlt).build()),
            (QList<R>{R::passThrough, R::block}));
        QCOMPARE(harness.takeOutputs(),
                 (QStringList{"modifierStateChanged(^⌥, pressed)", "primaryKeyDown(^⌥)",
                              "handsFreeStart(^⌥+key(49), normal)"}));
    }

    void escapeWithoutATargetPassesThrough() {
        ProcessorHarness harness;
        const auto events = harness.sequence().keyDown(escape).keyDown(escape).keyUp(escape).build();
        QCOMPARE(harness.send(events, false), all(R::passThrough, 3));
        for (const auto& [event, dispatch] : harness.pending) {
            QVERIFY(dispatch.isCancelPress);
            QVERIFY(!dispatch.cancelTarget);
        }
        harness.runPendingEffects();
        QCOMPARE(harness.takeOutputs(), QStringList());
    }

    void escapeWithATargetCancelsOnce() {
        ProcessorHarness harness;
        harness.processor.updateCancelAvailability(true, true, false);
        const auto events =
            harness.sequence().keyDown(escape).keyDown(escape).keyDown(escape).keyUp(escape).build();
        QCOMPARE(harness.send(events, false), all(R::block, 4));
        QVERIFY(harness.pending[0].second.cancelTarget);
        QVERIFY(!harness.pending[1].second.cancelTarget);
        QVERIFY(!harness.pending[3].second.cancelTarget);
        harness.runPendingEffects();
        QCOMPARE(harness.takeOutputs(), QStringList{"cancelRequested"});
    }

    void escapeHeldBeforeATargetKeepsItsVerdict() {
        ProcessorHarness harness;
        QCOMPARE(harness.send(harness.sequence().keyDown(escape).build()), QList<R>{R::passThrough});
        harness.processor.updateCancelAvailability(true, true, false);
        QCOMPARE(harness.send(harness.sequence().keyDown(escape).keyUp(escape).build()),
                 all(R::passThrough, 2));
        QCOMPARE(harness.send(harness.sequence().keyDown(escape).keyUp(escape).build()), all(R::block, 2));
        QCOMPARE(harness.takeOutputs(), QStringList{"cancelRequested"});
    }

    void keyHeldBeforeItMatchedTheCancelKeyPassesThrough() {
        ProcessorHarness harness;
        harness.processor.updateCancelAvailability(true, true, false);
        const auto events = harness.sequence()
                                .keyDown(escape, M::command())
                                .keyDown(escape)
                                .keyDown(escape)
                                .keyUp(escape)
                                .build();
        QCOMPARE(harness.send(events), all(R::passThrough, 4));
        QCOMPARE(harness.takeOutputs(), QStringList());
    }

    void cancelNotAllowedPassesThrough() {
        ProcessorHarness harness;
        harness.processor.updateCancelAvailability(true, true, false);
        harness.allowCancel = false;
        QCOMPARE(harness.send(Sequence::escapePress()), all(R::passThrough, 2));
        QCOMPARE(harness.takeOutputs(), QStringList());
    }

    void disablingCancelDropsTheTarget() {
        ProcessorHarness harness;
        harness.processor.updateCancelAvailability(true, true, false);
        harness.processor.updateCancelAvailability(false, false, false);
        QCOMPARE(harness.send(Sequence::escapePress()), all(R::passThrough, 2));
    }

    void cancelWhileHoldingThePrimaryShortcut() {
        ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
        configuration.setCancelKey({S{escape, M::control()}});
        ProcessorHarness harness(configuration);
        harness.processor.updateCancelAvailability(true, true, true);
        harness.send(harness.sequence().flagsChanged(M::fn()).build());
        QCOMPARE(harness.send(harness.sequence().keyDown(escape, M::fn() | M::control()).build()),
                 QList<R>{R::block});
        QVERIFY(harness.takeOutputs().endsWith("cancelRequested"));
        harness.send(harness.sequence().keyUp(escape, M::fn() | M::control()).build());

        // Without tolerance for the held primary modifiers, Fn is an extra modifier.
        harness.processor.updateCancelAvailability(true, true, false);
        QCOMPARE(harness.send(harness.sequence().keyDown(escape, M::fn() | M::control()).build()),
                 QList<R>{R::passThrough});
    }

    void blockedKeyIsSwallowed() {
        ProcessorHarness harness;
        const auto events = harness.sequence().keyDown(179).keyUp(179).build();
        QCOMPARE(harness.send(events), all(R::block, 2));
        QCOMPARE(harness.takeOutputs(), QStringList());
    }

    void handsFreeTakesOverPushToTalk() {
        ProcessorHarness harness;
        const auto events = harness.sequence()
                                .flagsChanged(M::fn())
                                .keyDown(space, M::fn())
                                .keyDown(space, M::fn())
                                .keyDown(space, M::fn())
                                .flagsChanged(M::none())
                                .keyUp(space)
                                .build();
        QCOMPARE(harness.send(events, false),
                 (QList<R>{R::block, R::block, R::block, R::block, R::passThrough, R::block}));
        QCOMPARE(
            harness.pending[1].second.acceptedKeyToggle,
            std::optional(KeyboardInputDispatch::AcceptedKeyToggle{HandsFreeVariant::normal, S::fnSpace()}));
        QVERIFY(!harness.pending[2].second.acceptedKeyToggle);
        QVERIFY(harness.processor.hasPendingHandsFree());
        harness.runPendingEffects();
        // The Fn release only clears the pending hand-over, so the recording goes on hands-free.
        QCOMPARE(harness.takeOutputs(),
                 (QStringList{"modifierStateChanged(Right Ctrl, pressed)", "primaryKeyDown(Right Ctrl)",
                              "handsFreeStart(Right Ctrl+key(49), normal)"}));
        QVERIFY(!harness.processor.hasPendingHandsFree());
        QVERIFY(!harness.processor.isFnPressed());
    }

    void handsFreeToggleStopsARunningRecording() {
        ProcessorHarness harness;
        harness.handsFreeRecording = true;
        harness.send(harness.sequence().keyDown(space, M::fn()).keyUp(space, M::fn()).build());
        QCOMPARE(harness.takeOutputs(), QStringList{"handsFreeStop"});
    }

    void configurationChangeForgetsAHeldToggle() {
        ProcessorHarness harness;
        harness.send(harness.sequence().keyDown(space, M::ctrlOption()).build());
        const quint64 generation = harness.processor.dispatchGeneration();
        harness.processor.setConfiguration(ShortcutConfiguration::defaultConfiguration());
        QCOMPARE(harness.processor.dispatchGeneration(), generation + 1);
        QCOMPARE(harness.send(harness.sequence().keyUp(space, M::ctrlOption()).build()),
                 QList<R>{R::passThrough});
    }

    void olderGenerationLosesItsToggleAndCancel() {
        ProcessorHarness harness;
        harness.send(harness.sequence().keyDown(space, M::fn()).build(), false);
        harness.processor.setConfiguration(ShortcutConfiguration::defaultConfiguration());
        harness.runPendingEffects();
        QCOMPARE(harness.takeOutputs(), QStringList());

        harness.processor.updateCancelAvailability(true, true, false);
        QCOMPARE(harness.send(harness.sequence().keyDown(escape).build(), false), QList<R>{R::block});
        harness.processor.reset(true);
        harness.runPendingEffects();
        QCOMPARE(harness.takeOutputs(), QStringList());
        // The cancel key's release still gets the verdict of its press.
        QCOMPARE(harness.send(harness.sequence().keyUp(escape).build()), QList<R>{R::block});
    }

    void resetWithoutPreservingCancelPresses() {
        ProcessorHarness harness;
        harness.processor.updateCancelAvailability(true, true, false);
        harness.send(harness.sequence().keyDown(escape).build());
        harness.processor.reset(false);
        QCOMPARE(harness.send(harness.sequence().keyUp(escape).build()), QList<R>{R::passThrough});
    }

    void pressesWithinTheDebounceAreDropped() {
        ProcessorHarness harness;
        const auto events = harness.sequence()
                                .flagsChanged(M::fn())
                                .flagsChanged(M::none())
                                .flagsChanged(M::fn()) // 20 ms after the first press
                                .delay(100ms)
                                .flagsChanged(M::none())
                                .build();
        harness.send(events);
        QCOMPARE(harness.takeOutputs(),
                 (QStringList{"modifierStateChanged(Right Ctrl, pressed)", "primaryKeyDown(Right Ctrl)",
                              "modifierStateChanged(Right Ctrl, released)", "primaryKeyUp(Right Ctrl)",
                              "modifierStateChanged(Right Ctrl, released)", "primaryKeyUp(Right Ctrl)"}));
    }

    void pressesJustOutsideTheDebounceCount() {
        ProcessorHarness harness;
        harness.send(harness.sequence()
                         .flagsChanged(M::fn())
                         .flagsChanged(M::none())
                         .delay(40ms)
                         .flagsChanged(M::fn()) // 60 ms after the first press
                         .build());
        QCOMPARE(harness.takeOutputs().count("primaryKeyDown(Right Ctrl)"), 2);
    }

    void primaryDuringHandsFreeStopsIt() {
        ProcessorHarness harness;
        harness.handsFreeRecording = true;
        harness.send(Sequence::fnPressRelease());
        QCOMPARE(harness.takeOutputs(),
                 (QStringList{"modifierStateChanged(Right Ctrl, pressed)", "handsFreeStop",
                              "modifierStateChanged(Right Ctrl, released)"}));
    }

    void fnThenShiftStartsTranslation() {
        ProcessorHarness harness;
        harness.send(harness.sequence()
                         .flagsChanged(M::fn())
                         .flagsChanged(M::fn() | M::shift())
                         .delay(200ms)
                         .flagsChanged(M::none())
                         .build());
        QCOMPARE(harness.takeOutputs(),
                 (QStringList{"modifierStateChanged(Right Ctrl, pressed)", "primaryKeyDown(Right Ctrl)",
                              "handsFreeStart(Right Ctrl⇧, translation)", "translationReleased(Right Ctrl⇧)",
                              "modifierStateChanged(Right Ctrl, released)", "primaryKeyUp(Right Ctrl)"}));
    }

    // The end of a held translation shortcut, whichever key goes first, once per hold.
    void aHeldTranslationShortcutReportsItsRelease_data() {
        QTest::addColumn<QList<M>>("steps");
        QTest::addColumn<QStringList>("outputs");
        QTest::addRow("Shift let go first")
            << QList<M>{M::fn(), M::fn() | M::shift(), M::fn(), M::none()}
            << QStringList{"handsFreeStart(Right Ctrl⇧, translation)", "translationReleased(Right Ctrl⇧)"};
        QTest::addRow("Right Ctrl let go first")
            << QList<M>{M::shift(), M::fn() | M::shift(), M::shift(), M::none()}
            << QStringList{"handsFreeStart(Right Ctrl⇧, translation)", "translationReleased(Right Ctrl⇧)"};
        QTest::addRow("both at once")
            << QList<M>{M::fn() | M::shift(), M::none()}
            << QStringList{"handsFreeStart(Right Ctrl⇧, translation)", "translationReleased(Right Ctrl⇧)"};
        QTest::addRow("Shift alone never held it") << QList<M>{M::shift(), M::none()} << QStringList{};
    }
    void aHeldTranslationShortcutReportsItsRelease() {
        QFETCH(QList<M>, steps);
        QFETCH(QStringList, outputs);
        ProcessorHarness harness;
        auto sequence = harness.sequence();
        for (const M modifiers : steps)
            sequence.delay(100ms).flagsChanged(modifiers);
        harness.send(sequence.build());
        QStringList translation;
        for (const QString& output : harness.takeOutputs())
            if (output.contains(QLatin1String("translation")))
                translation.append(output);
        QCOMPARE(translation, outputs);
    }

    // A translation toggle with a key reports its key's release.
    void aTranslationKeyReportsItsRelease() {
        ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
        const S toggle{quint16(17), M::fn()};
        configuration.translationToggle = {toggle};
        ProcessorHarness harness(configuration);
        harness.send(harness.sequence()
                         .flagsChanged(M::fn())
                         .keyDown(17, M::fn())
                         .delay(300ms)
                         .keyUp(17, M::fn())
                         .flagsChanged(M::none())
                         .build());
        QStringList translation;
        for (const QString& output : harness.takeOutputs())
            if (output.contains(QLatin1String("translation")))
                translation.append(output);
        QCOMPARE(translation, (QStringList{"handsFreeStart(Right Ctrl+key(17), translation)",
                                           "translationReleased(Right Ctrl+key(17))"}));
    }

    void shiftThenFnSuppressesTheFnPressUntilItIsReleased() {
        ProcessorHarness harness;
        harness.send(harness.sequence().flagsChanged(M::shift()).flagsChanged(M::fn() | M::shift()).build());
        QCOMPARE(harness.takeOutputs(), QStringList{"handsFreeStart(Right Ctrl⇧, translation)"});
        harness.handsFreeRecording = true;
        harness.send(harness.sequence().delay(200ms).flagsChanged(M::fn()).flagsChanged(M::none()).build());
        QCOMPARE(harness.takeOutputs(), QStringList{"translationReleased(Right Ctrl⇧)"});
        // Once Fn was released, it is a primary press again.
        harness.send(harness.sequence().delay(400ms).flagsChanged(M::fn()).build());
        QCOMPARE(harness.takeOutputs(),
                 (QStringList{"modifierStateChanged(Right Ctrl, pressed)", "handsFreeStop"}));
    }

    void modifierOnlyHandsFreeCombination() {
        ShortcutConfiguration configuration = withoutFn();
        configuration.handsFreeToggle = {S{std::nullopt, M::ctrlOption() | M::command()}};
        ProcessorHarness harness(configuration);
        harness.send(harness.sequence().flagsChanged(M::ctrlOption() | M::command()).build());
        QCOMPARE(harness.takeOutputs(), QStringList{"handsFreeStart(^⌥⌘, normal)"});
        harness.handsFreeRecording = true;
        // Until every modifier is released, Control + Option is no primary press.
        harness.send(harness.sequence().delay(100ms).flagsChanged(M::ctrlOption()).build());
        QCOMPARE(harness.takeOutputs(), QStringList());
        harness.send(
            harness.sequence().delay(200ms).flagsChanged(M::none()).flagsChanged(M::ctrlOption()).build());
        QCOMPARE(harness.takeOutputs(), (QStringList{"modifierStateChanged(^⌥, pressed)", "handsFreeStop"}));
    }

    void keyPlusModifierPrimary() {
        ShortcutConfiguration configuration = withoutFn();
        configuration.primaryModifiers = {S{letterQ, M::control()}};
        ProcessorHarness harness(configuration);
        const auto events = harness.sequence()
                                .flagsChanged(M::control())
                                .keyDown(letterQ, M::control())
                                .keyDown(letterQ, M::control())
                                .flagsChanged(M::none())
                                .keyUp(letterQ)
                                .build();
        QCOMPARE(harness.send(events),
                 (QList<R>{R::passThrough, R::block, R::block, R::passThrough, R::block}));
        QCOMPARE(harness.takeOutputs(),
                 (QStringList{"modifierStateChanged(^+key(12), pressed)", "primaryKeyDown(^+key(12))",
                              "modifierStateChanged(^+key(12), released)", "primaryKeyUp(^+key(12))"}));
    }

    void eventsWithoutAKeyPassThrough() {
        ProcessorHarness harness;
        const KeyboardInputEvent noKey{KeyboardInputEvent::Clock::now(), KeyboardEventType::keyDown,
                                       std::nullopt, M::none()};
        QCOMPARE(harness.send({noKey}), QList<R>{R::passThrough});
    }

    void effectsWithoutADispatchRecord() {
        ProcessorHarness harness;
        harness.processor.updateCancelAvailability(true, true, false);
        const auto press = Sequence().keyDown(escape).build().first();
        QCOMPARE(harness.processor.processEvent(press, true), R::block);
        harness.processor.processAsyncEffects(press);
        QCOMPARE(harness.takeOutputs(), QStringList{"cancelRequested"});
    }

    void pendingHandsFreeAccessors() {
        ProcessorHarness harness;
        harness.processor.setPendingHandsFree(S::ctrlOptionSpace());
        QVERIFY(harness.processor.hasPendingHandsFree());
        QCOMPARE(harness.processor.consumePendingHandsFree(), std::optional(S::ctrlOptionSpace()));
        QVERIFY(!harness.processor.hasPendingHandsFree());
        // markFnHadOtherKeys lets the Fn release through.
        QCOMPARE(harness.send(harness.sequence().flagsChanged(M::fn()).build()), QList<R>{R::block});
        harness.processor.markFnHadOtherKeys();
        QCOMPARE(harness.send(harness.sequence().flagsChanged(M::none()).build()), QList<R>{R::passThrough});
    }

    void withoutCallbacksNothingIsEmitted() {
        KeyboardInputProcessor processor(ShortcutConfiguration::defaultConfiguration(), 50ms);
        for (const auto& event : Sequence::fnSpace())
            processor.processAsyncEffects(event, processor.processEventForDispatch(event, true));
        QVERIFY(!processor.isModifierActive());
        QCOMPARE(processor.debounceInterval(), std::chrono::duration<double>(0.05));
    }
};

ORVO_TEST_MAIN(tst_KeyboardInputProcessor)
#include "tst_KeyboardInputProcessor.moc"
