#include "OverlaySessionDouble.h"
#include "TestWindowProcess.h"

#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/TestServices.h>
#include <TestSupport/XTestInput.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>

#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/X11OverlayPanel.h>
#include <Views/RecordingOverlayViewModel.h>
#include <Views/RecordingOverlayWindow.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace OrvoKeyboardHelper;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::OverlayPresentation)

namespace {

// Whether views made with `engine` can take the analytics view modifiers.
bool offersTheViewModifiers(QQmlEngine* engine) {
    QQmlComponent component(engine);
    component.setData("import QtQuick\n"
                      "import AnalyticsKit\n"
                      "QtObject { readonly property var tap: AnalyticsViewModifiers.trackTap('continue') }\n",
                      QUrl());
    const std::unique_ptr<QObject> view(component.create());
    if (!view)
        qWarning("%s", qPrintable(component.errorString()));
    return view && view->property("tap").isValid();
}

TestSupport::PrivateXDisplay* programDisplay = nullptr;

OverlayPresentation phase(ContainerPhase container) {
    OverlayPresentation presentation;
    presentation.container = container;
    return presentation;
}

// Where a window's top-left corner is on the screen.
QPoint screenOrigin(Display* display, unsigned long window) {
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, Window(window), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

} // namespace

// The overlay panel on a display of its own with openbox, above a real Qt text field: it never takes the
// focus, its controls act, clicks beside them reach the window below, a press elsewhere closes a popup and
// the resting handle follows the pointer.
class tst_RecordingOverlayWindow : public QObject {
    Q_OBJECT

    TestSupport::PrivateXDisplay* display = nullptr;
    std::unique_ptr<TestSupport::XTestInput> user;
    std::unique_ptr<TestWindowProcess> field;
    std::unique_ptr<FrontApplication> presses;
    std::unique_ptr<OverlaySessionDouble> session;
    std::unique_ptr<RecordingOverlayWindow> overlay;
    QRect pad;

    QQuickView* panel() const { return overlay->panel(); }

    // A point of the screen given in the panel's coordinates from its bottom-left corner, y upwards.
    QPoint onScreen(QPointF fromBottomLeft) const {
        return panel()->position() +
               QPoint(int(fromBottomLeft.x()), panel()->height() - 1 - int(fromBottomLeft.y()));
    }

    void present(const OverlayPresentation& presentation) {
        session->setOverlay(presentation);
        overlay->show();
        QTRY_VERIFY(panel()->isExposed());
        QTRY_COMPARE(panel()->size(), overlay->layout().panelSize.toSize());
    }

    // Types a letter with XTest and waits until the field has it.
    bool typeIntoTheField(QChar letter) {
        const QString before = field->text();
        user->tap(letter.unicode());
        return QTest::qWaitFor([&] { return field->text() == before + letter; }, 10000);
    }

private Q_SLOTS:
    void initTestCase() {
        display = programDisplay;
        QVERIFY2(display->isRunning(), "the private X display did not start");
        QVERIFY2(display->startWindowManager(), "openbox did not start");
        user = std::make_unique<TestSupport::XTestInput>(display->name());
        presses = std::make_unique<FrontApplication>(display->name().toLocal8Bit());
        QVERIFY(presses->isConnected());

        field = std::make_unique<TestWindowProcess>(TestWindowProcess::Options{});
        QVERIFY(field->waitUntilReady());
        // Put the field's pointer pad under the bottom middle of the screen, where the overlay stands.
        Display* x = XOpenDisplay(display->name().toLocal8Bit().constData());
        QVERIFY(x);
        const QPoint before = screenOrigin(x, field->windowID());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint padOffset = field->pad().topLeft() - before;
        XMoveWindow(x, Window(field->windowID()),
                    screen.center().x() - padOffset.x() - field->pad().width() / 2,
                    screen.bottom() - padOffset.y() - field->pad().height() + 1);
        XSync(x, False);
        QPoint after;
        QTRY_VERIFY((after = screenOrigin(x, field->windowID())) != before);
        QTest::qWait(200);
        after = screenOrigin(x, field->windowID());
        XCloseDisplay(x);
        pad = field->pad().translated(after - before);
        QVERIFY(field->activate());

        session = std::make_unique<OverlaySessionDouble>();
        overlay =
            std::make_unique<RecordingOverlayWindow>(session.get(), *presses, X11OverlayPanel::shared());
    }

    void cleanupTestCase() {
        overlay.reset();
        field.reset();
        display->stopWindowManager();
    }

    void init() {
        session->actions.clear();
        user->movePointer(QPoint(5, 5));
        QVERIFY(field->activate());
    }

    void hideBeforeShowOnlyLogs() {
        RecordingOverlayWindow unused(session.get(), *presses, X11OverlayPanel::shared());
        unused.hide();
        unused.hide();
        QVERIFY(!unused.panel());
    }

    void showingKeepsTheFocusInTheField() {
        present(phase(ContainerPhase::recordingHandsFree));
        QVERIFY(session->hasHooks());
        QVERIFY(offersTheViewModifiers(panel()->engine()));
        // Shown twice, still one panel, and the field still types.
        QQuickView* first = panel();
        overlay->show();
        QCOMPARE(panel(), first);
        QVERIFY(typeIntoTheField(QLatin1Char('a')));
        QVERIFY(field->isActive());
        QVERIFY(!panel()->isActive());
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(panel()->geometry().bottom(), available.bottom() - 8);
        QCOMPARE(panel()->geometry().center().x(), available.center().x());
    }

    void pillControlsActAndTheFieldKeepsTheFocus_data() {
        QTest::addColumn<OverlayPresentation>("shown");
        QTest::addColumn<double>("x");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("hands-free cancel")
            << phase(ContainerPhase::recordingHandsFree) << 16.0 << QStringList{QStringLiteral("cancel")};
        QTest::newRow("hands-free finish")
            << phase(ContainerPhase::recordingHandsFree) << 76.0 << QStringList{QStringLiteral("finish")};
        QTest::newRow("disabled cancel while dictating")
            << phase(ContainerPhase::recordingHandsFreeDictating) << 16.0 << QStringList{};
        // The resting handle grows into the hover pill under the pointer first.
        QTest::newRow("gray dots of the hover pill")
            << phase(ContainerPhase::idle) << 30.0 << QStringList{QStringLiteral("handsFreeKeyDown")};
    }
    void pillControlsActAndTheFieldKeepsTheFocus() {
        QFETCH(OverlayPresentation, shown);
        QFETCH(double, x);
        QFETCH(QStringList, actions);
        present(shown);
        if (shown.container == ContainerPhase::idle) {
            user->movePointer(onScreen(QPointF(20, 3)));
            QTRY_COMPARE(panel()->size(), QSize(70, 34));
        }
        user->movePointer(onScreen(QPointF(x, 17)));
        user->click(Button1);
        if (actions.isEmpty())
            QTest::qWait(300);
        QTRY_COMPARE(session->actions, actions);
        QVERIFY(typeIntoTheField(QLatin1Char('b')));
        QVERIFY(field->isActive());
    }

    void clickBesideTheBarReachesTheWindowBelow() {
        OverlayPresentation shown = phase(ContainerPhase::recording);
        shown.recordingContextNotice = RecordingContextNoticePresentation{
            {QUuid::createUuid(), QString(100, QLatin1Char('W')), QString()},
            RecordingContextNoticePresentation::Phase::readable};
        present(shown);
        QCOMPARE(panel()->size(), QSize(360, 88));
        // Beside the bar in its own row, and in the notice row, which takes no clicks.
        for (const QPointF point : {QPointF(60, 17), QPointF(180, 70)}) {
            const QPoint target = onScreen(point);
            QVERIFY2(pad.contains(target), "the pad must lie under the panel");
            field->clearEvents();
            user->movePointer(target);
            user->click(Button1);
            QTRY_VERIFY(field->events().contains(QStringLiteral("press 1")));
        }
        QVERIFY(session->actions.isEmpty());
        QVERIFY(field->isActive());
    }

    void pressElsewhereClosesPopups_data() {
        QTest::addColumn<OverlayPresentation>("shown");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("popupLeft");
        OverlayPresentation hint = phase(ContainerPhase::recording);
        hint.popup = PopupContent{TessimarCore::HintContent{
            TessimarCore::HintType::onboardingReady, QStringLiteral("A hint"), std::nullopt, std::nullopt}};
        OverlayPresentation error = phase(ContainerPhase::hidden);
        error.popup = PopupContent::error(QStringLiteral("failed"));
        QTest::newRow("hint, press elsewhere") << hint << false << QStringList{} << true;
        QTest::newRow("hint, press inside") << hint << true << QStringList{} << false;
        QTest::newRow("error, press elsewhere")
            << error << false << QStringList{QStringLiteral("dismissOverlay")} << true;
        QTest::newRow("no popup") << phase(ContainerPhase::recordingHandsFree) << false << QStringList{}
                                  << false;
    }
    void pressElsewhereClosesPopups() {
        QFETCH(OverlayPresentation, shown);
        QFETCH(bool, inside);
        QFETCH(QStringList, actions);
        QFETCH(bool, popupLeft);
        session->prompt = {QStringLiteral("Failed"), QString(), OverlayErrorPromptAction::dismiss};
        present(shown);
        user->movePointer(inside ? onScreen(QPointF(panel()->width() / 2.0, 5)) : QPoint(20, 20));
        user->click(Button1);
        if (popupLeft)
            QTRY_VERIFY(!session->presentation.popup);
        else
            QTest::qWait(500);
        QCOMPARE(session->actions, actions);
        QCOMPARE(session->presentation.popup.has_value(), shown.popup && !popupLeft);
        // A closed hint keeps the container; the error's dismissal hides it.
        QCOMPARE(session->presentation.container,
                 actions.isEmpty() ? shown.container : ContainerPhase::hidden);
    }

    // A clipboard prompt whose dictation could not be kept shows its note inside the card, above the row
    // of the copy button, which stays.
    void aNotSavedNoteShowsInsideThePrompt() {
        const QString note = QStringLiteral("This dictation could not be saved: the disk is full.");
        OverlayPresentation shown = phase(ContainerPhase::hidden);
        shown.popup = PopupContent{PopupContent::ClipboardPrompt{ClipboardRecoveryState::needsCopy, note}};
        session->text = QStringLiteral("Words that went into no field.");
        present(shown);
        QQuickItem* card = nullptr;
        QTRY_VERIFY((card = panel()->rootObject()->findChild<QQuickItem*>(QStringLiteral("popup"))));
        auto* shownNote = card->findChild<QQuickItem*>(QStringLiteral("notSavedNote"));
        QVERIFY(shownNote);
        QTRY_VERIFY(shownNote->isVisible());
        QCOMPARE(shownNote->property("text").toString(), note);
        QCOMPARE(shownNote->height(), 36.0);
        const QRectF noteInCard = shownNote->mapRectToItem(card, shownNote->boundingRect());
        QVERIFY(QRectF(QPointF(0, 0), card->size()).contains(noteInCard));
        // The copy button's row of 34 and the bottom padding of 14 stay below it.
        QVERIFY(noteInCard.bottom() <= card->height() - 14 - 34);
        session->text.clear();
        present(phase(ContainerPhase::hidden));
    }

    void idleHandleGrowsOnHoverAndHidesOnLeaving() {
        present(phase(ContainerPhase::idle));
        QCOMPARE(panel()->size(), QSize(40, 6));
        user->movePointer(onScreen(QPointF(20, 3)));
        QTRY_COMPARE(session->presentation.container, ContainerPhase::hover);
        QTRY_COMPARE(panel()->size(), QSize(70, 34));
        user->movePointer(QPoint(20, 20));
        QTRY_COMPARE(session->presentation.container, ContainerPhase::hidden);
        QCOMPARE(overlay->layout().panelSize, QSizeF(1, 1));
        QVERIFY(overlay->layout().interactiveRegions.isEmpty());

        // Over a recording pill the pointer changes nothing.
        present(phase(ContainerPhase::recording));
        user->movePointer(onScreen(QPointF(35, 17)));
        QTest::qWait(300);
        user->movePointer(QPoint(20, 20));
        QTest::qWait(300);
        QCOMPARE(session->presentation.container, ContainerPhase::recording);
    }

    void layoutFollowsInvalidations() {
        session->recording = true;
        session->elapsed = 29;
        present(phase(ContainerPhase::recordingHandsFree));
        QCOMPARE(panel()->size(), QSize(92, 34));
        session->elapsed = 30;
        session->invalidateLayout();
        QTRY_COMPARE(panel()->size(), QSize(202, 34));
        QCOMPARE(overlay->viewModel()->timeText(), QStringLiteral("0:30 / 10:00"));
        session->elapsed = 539;
        session->invalidateLayout();
        QCOMPARE(panel()->size(), QSize(202, 34));
        QVERIFY(overlay->viewModel()->timeIsRemaining());
        QCOMPARE(overlay->viewModel()->timeText(), QStringLiteral("1:00"));
        session->recording = false;
        session->elapsed = 0;
    }

    void hideKeepsThePanel() {
        present(phase(ContainerPhase::transcribing));
        QQuickView* shownPanel = panel();
        overlay->hide();
        overlay->hide();
        QTRY_VERIFY(!panel()->isVisible());
        QCOMPARE(panel(), shownPanel);
        // Layouts go on while hidden.
        session->processingCancel = true;
        session->invalidateLayout();
        QCOMPARE(overlay->layout().panelSize, QSizeF(120, 34));
        session->processingCancel = false;
    }

    // Hidden before the window manager had it on screen and shown again at once (a hint put away as it
    // appears, a dictation starting then), the overlay shows; with openbox lagging behind, as on a loaded
    // machine. Last: it leaves that openbox running.
    void hiddenAsItOpensShowsAgain() {
        display->stopWindowManager();
        QVERIFY2(display->startWindowManager(TestSupport::PrivateXDisplay::WindowManagerPace::lagging),
                 qPrintable(display->windowManagerFailure()));
        session->setOverlay(phase(ContainerPhase::transcribing));
        for (int attempt = 0; attempt < 32; ++attempt) {
            const int openFor = attempt % 16;
            overlay->show();
            QTest::qWait(openFor);
            overlay->hide();
            overlay->show();
            QVERIFY2(QTest::qWaitFor([&] { return panel()->isExposed(); }, 20000),
                     qPrintable(QStringLiteral("hidden %1 ms after it was shown").arg(openFor)));
            // Hidden on screen and shown again at once, before Qt heard of the hide, then the same again.
            overlay->hide();
            overlay->show();
            QTest::qWait(openFor);
            overlay->hide();
            overlay->show();
            QVERIFY2(QTest::qWaitFor([&] { return panel()->isExposed(); }, 20000),
                     qPrintable(QStringLiteral("shown again and hidden %1 ms later").arg(openFor)));
            overlay->hide();
            QTRY_VERIFY_WITH_TIMEOUT(!panel()->isExposed(), 20000);
        }
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_RecordingOverlayWindow>(argc, argv, programDisplay);
}

#include "tst_RecordingOverlayWindow.moc"
