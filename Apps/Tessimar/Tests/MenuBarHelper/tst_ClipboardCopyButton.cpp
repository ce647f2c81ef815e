#include "OverlaySessionDouble.h"

#include <TestSupport/TestMain.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <Views/ClipboardCopyButton.h>
#include <Views/RecordingOverlayViewModel.h>

using namespace OrvoKeyboardHelper;

// The copy button of the clipboard and voice-edit cards, wired to a session as the overlay wires it.
class tst_ClipboardCopyButton : public QObject {
    Q_OBJECT

    static OverlaySessionDouble* sessionWithPrompt(QObject* parent) {
        auto* session = new OverlaySessionDouble;
        session->setParent(parent);
        session->text = QStringLiteral("dictated words");
        OverlayPresentation shown;
        shown.popup = PopupContent::clipboardPrompt(ClipboardRecoveryState::needsCopy);
        session->setOverlay(shown);
        return session;
    }

    // Runs the event loop until the dismissal of a button pressed before this call is due: a timer of the
    // same delay started later fires after the button's.
    static void waitForTheDismissal() {
        bool due = false;
        QTimer::singleShot(ClipboardCopyButton::dismissDelay, QCoreApplication::instance(),
                           [&due] { due = true; });
        QTRY_VERIFY_WITH_TIMEOUT(due, 10'000);
    }

private Q_SLOTS:
    void pressesCopyOnceAndDismissOnce_data() {
        QTest::addColumn<int>("presses");
        QTest::addColumn<bool>("buttonDeletedByTheCopy");
        QTest::newRow("one press") << 1 << false;
        QTest::newRow("double click") << 2 << false;
        QTest::newRow("presses while copied") << 5 << false;
        QTest::newRow("the copy closes the popup and its button") << 1 << true;
    }
    void pressesCopyOnceAndDismissOnce() {
        QFETCH(int, presses);
        QFETCH(bool, buttonDeletedByTheCopy);
        int copies = 0;
        int dismissals = 0;
        QPointer<ClipboardCopyButton> button;
        button = new ClipboardCopyButton(
            [&] {
                ++copies;
                // As the card leaves with the popup the copy removed.
                if (buttonDeletedByTheCopy)
                    button->deleteLater();
            },
            [&] { ++dismissals; });
        QSignalSpy copied(button.data(), &ClipboardCopyButton::isCopiedChanged);

        for (int press = 0; press < presses && button; ++press)
            button->press();
        QCOMPARE(copies, 1);
        QCOMPARE(copied.count(), 1);
        if (buttonDeletedByTheCopy)
            QTRY_VERIFY(!button);
        else
            QVERIFY(button->isCopied());

        // The dismissal comes 0.4 s after the first press, once, whether the button is still there or not.
        QTest::qWait(100);
        QCOMPARE(dismissals, 0);
        waitForTheDismissal();
        QCOMPARE(dismissals, 1);
        waitForTheDismissal();
        QCOMPARE(dismissals, 1);
        delete button.data();
    }

    // What the overlay's button dismisses 0.4 s after a press: its own card if that still shows, nothing
    // once the card has gone or another popup has taken its place.
    void theButtonDismissesOnlyItsCard_data() {
        QTest::addColumn<bool>("copySucceeds");
        QTest::addColumn<std::optional<PopupContent>>("shownMeanwhile");
        QTest::addColumn<bool>("dismissed");
        const std::optional<PopupContent> nothing;
        QTest::newRow("the copy closed the card") << true << nothing << false;
        QTest::newRow("the copy failed, the card still shows") << false << nothing << true;
        QTest::newRow("a newer error card")
            << false << std::optional(PopupContent::error("Network failed")) << false;
        QTest::newRow("a newer error card after the copy")
            << true << std::optional(PopupContent::error("Network failed")) << false;
        QTest::newRow("a newer card like it")
            << true << std::optional(PopupContent::clipboardPrompt(ClipboardRecoveryState::needsCopy))
            << false;
    }
    void theButtonDismissesOnlyItsCard() {
        QFETCH(bool, copySucceeds);
        QFETCH(std::optional<PopupContent>, shownMeanwhile);
        QFETCH(bool, dismissed);
        QObject owner;
        OverlaySessionDouble* session = sessionWithPrompt(&owner);
        session->copySucceeds = copySucceeds;
        RecordingOverlayViewModel model(session);
        std::unique_ptr<QObject> button(model.newCopyButton());
        qobject_cast<ClipboardCopyButton*>(button.get())->press();
        QCOMPARE(session->actions, QStringList{QStringLiteral("copy")});
        OverlayPresentation expected = session->presentation;
        if (shownMeanwhile) {
            expected.popup = shownMeanwhile;
            session->setOverlay(expected);
        }

        waitForTheDismissal();
        if (dismissed) {
            QCOMPARE(session->actions,
                     (QStringList{QStringLiteral("copy"), QStringLiteral("dismissOverlay")}));
            QVERIFY(!session->presentation.popup);
        } else {
            QCOMPARE(session->actions, QStringList{QStringLiteral("copy")});
            QCOMPARE(session->presentation, expected);
        }
    }

    void dismissalOutlivesTheSession() {
        // The delayed dismissal holds the session weakly: a session gone by then is not touched.
        auto* owner = new QObject;
        OverlaySessionDouble* session = sessionWithPrompt(owner);
        RecordingOverlayViewModel model(session);
        std::unique_ptr<QObject> button(model.newCopyButton());
        qobject_cast<ClipboardCopyButton*>(button.get())->press();
        QCOMPARE(session->actions, QStringList{QStringLiteral("copy")});
        delete owner;
        QTest::qWait(int(ClipboardCopyButton::dismissDelay.count()) + 300);
    }

    void hoverAfterThePressKeepsTheButtonCopied() {
        ClipboardCopyButton button([] {}, [] {});
        button.setHovering(true);
        QVERIFY(button.isHovering());
        button.press();
        button.setHovering(false);
        button.setHovering(true);
        QVERIFY(button.isCopied());
    }
};

ORVO_TEST_MAIN(tst_ClipboardCopyButton)
#include "tst_ClipboardCopyButton.moc"
