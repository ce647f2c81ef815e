#include "OverlaySessionDouble.h"

#include <TestSupport/TestMain.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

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
        QObject owner;
        OverlaySessionDouble* session = sessionWithPrompt(&owner);
        RecordingOverlayViewModel model(session);
        QPointer<ClipboardCopyButton> button = qobject_cast<ClipboardCopyButton*>(model.newCopyButton());
        QVERIFY(button);
        if (buttonDeletedByTheCopy)
            // As the card leaves with the popup the copy removed.
            connect(session, &OverlaySession::observableStateChanged, button.data(), &QObject::deleteLater);
        QSignalSpy copied(button.data(), &ClipboardCopyButton::isCopiedChanged);

        for (int press = 0; press < presses && button; ++press)
            button->press();
        QCOMPARE(session->actions, QStringList{QStringLiteral("copy")});
        QVERIFY(!session->presentation.popup);
        QCOMPARE(session->presentation.toast, ToastContent::success(false));
        QCOMPARE(copied.count(), 1);
        if (buttonDeletedByTheCopy)
            QTRY_VERIFY(!button);
        else
            QVERIFY(button->isCopied());

        // The dismissal comes 0.4 s after the first press, once, with nothing left to dismiss.
        QTest::qWait(100);
        QCOMPARE(session->actions.size(), 1);
        QTRY_COMPARE(session->actions,
                     (QStringList{QStringLiteral("copy"), QStringLiteral("dismissOverlay")}));
        QTest::qWait(600);
        QCOMPARE(session->actions.size(), 2);
        QVERIFY(!session->presentation.toast);
        if (button)
            delete button.data();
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
