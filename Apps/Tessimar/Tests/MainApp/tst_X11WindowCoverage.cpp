#include <TestSupport/PrivateDisplayTestMain.h>

#include <QPainter>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QTest>

#include <MainApp/Platform/X11WindowCoverage.h>
#include <X11/Xlib.h>

using OrvoKeyboard::X11WindowCoverage;

namespace {

TestSupport::PrivateXDisplay* display = nullptr;

constexpr int limit = 10000;

// A plain window drawn in one colour; the window manager does not place it.
class PlainWindow : public QRasterWindow {
public:
    explicit PlainWindow(QColor colour)
        : m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), m_colour); }

private:
    QColor m_colour;
};

// Whether any client of the display asks for the window's visibility changes, as the server records it.
bool visibilityChangesAreSelected(const QWindow& window) {
    Display* connection = XOpenDisplay(nullptr);
    if (!connection)
        return false;
    XWindowAttributes attributes;
    const bool selected = XGetWindowAttributes(connection, Window(window.winId()), &attributes) &&
                          (attributes.all_event_masks & VisibilityChangeMask);
    XCloseDisplay(connection);
    return selected;
}

} // namespace

// Whether a real X window is wholly covered, as the server reports it, once the program changed the
// window's flags: Qt 6.4 then sets the window's whole event mask again, without the visibility changes
// the coverage asked for, and a window last reported covered counted as covered for good.
class tst_X11WindowCoverage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(display && display->isRunning()); }

    void followsTheWindowAfterItsFlagsChange_data() {
        QTest::addColumn<bool>("windowManager");
        QTest::addColumn<bool>("coveredAtTheChange");
        QTest::addColumn<int>("flags");
        for (const bool manager : {false, true})
            for (const bool covered : {true, false}) {
                const char* desktop = manager ? "with openbox" : "without a window manager";
                const char* when = covered ? "covered" : "in sight";
                QTest::addRow("%s, a frameless window, changed while %s", desktop, when)
                    << manager << covered << int(Qt::Window | Qt::FramelessWindowHint);
                QTest::addRow("%s, a window without focus, changed while %s", desktop, when)
                    << manager << covered << int(Qt::Window | Qt::WindowDoesNotAcceptFocus);
            }
    }
    void followsTheWindowAfterItsFlagsChange() {
        QFETCH(bool, windowManager);
        QFETCH(bool, coveredAtTheChange);
        QFETCH(int, flags);
        if (windowManager)
            QVERIFY2(display->startWindowManager(), qPrintable(display->windowManagerFailure()));
        const auto noManager = qScopeGuard([] { display->stopWindowManager(); });

        PlainWindow window(QColor(200, 220, 240));
        window.setGeometry(200, 150, 320, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, limit));
        X11WindowCoverage* coverage = X11WindowCoverage::of(&window);
        PlainWindow cover(QColor(40, 40, 40));
        cover.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        const auto coverIt = [&] {
            cover.setGeometry(window.frameGeometry().adjusted(-20, -20, 20, 20));
            cover.show();
            cover.raise();
        };
        coverIt();
        QTRY_VERIFY_WITH_TIMEOUT(coverage->isWhollyCovered(), limit);
        if (!coveredAtTheChange) {
            cover.hide();
            QTRY_VERIFY_WITH_TIMEOUT(!coverage->isWhollyCovered(), limit);
        }

        window.setFlags(Qt::WindowFlags(flags));
        QTRY_VERIFY_WITH_TIMEOUT(visibilityChangesAreSelected(window), limit);
        // Each way the window leaves and comes back into sight is reported again.
        for (int round = 0; round < 2; ++round) {
            if (cover.isVisible()) {
                cover.hide();
                QTRY_VERIFY_WITH_TIMEOUT(!coverage->isWhollyCovered(), limit);
            } else {
                coverIt();
                QTRY_VERIFY_WITH_TIMEOUT(coverage->isWhollyCovered(), limit);
            }
        }
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_X11WindowCoverage>(argc, argv, display);
}

#include "tst_X11WindowCoverage.moc"
