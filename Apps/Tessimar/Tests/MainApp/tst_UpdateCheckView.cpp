#include "LinkOpeningDesktop.h"

#include <CommonKit/BundleInfo.h>
#include <CommonSettings/AppearanceState.h>
#include <CommonUI/CommonUI.h>
#include <CommonUI/Tokens.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/SchemePreference.h>
#include <TestSupport/XTestInput.h>

#include <QApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <MainApp/PreviewSupport/OrvoKeyboardLinuxPreviewRuntime.h>
#include <MainApp/Services/Updates/UpdateCheckError.h>
#include <MainApp/Views/Links/LinkOpener.h>
#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Updates/UpdateCheckViewModel.h>
#include <MainApp/Views/Updates/UpdateCheckWindow.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <optional>

using OrvoKeyboard::UpdateCheckError;
using OrvoKeyboard::UpdateCheckViewModel;

namespace {

TestSupport::PrivateXDisplay* display = nullptr;

// A desktop panel along the bottom edge of the screen, as the tray sits in one: a dock window that keeps
// `height` pixels for itself, which the window manager leaves out of the screen's free area.
class BottomPanel {
public:
    explicit BottomPanel(int height) {
        m_display = XOpenDisplay(display->name().toLocal8Bit().constData());
        if (!m_display)
            return;
        const int screen = DefaultScreen(m_display);
        const int width = DisplayWidth(m_display, screen);
        const int top = DisplayHeight(m_display, screen) - height;
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, top, width, height, 0, 0,
                                       0x303030);
        const Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
        const Atom dock = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(m_display, m_window, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dock), 1);
        // Left, right, top, bottom, then the ends of each.
        const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_STRUT_PARTIAL", False),
                        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~BottomPanel() {
        if (m_display) {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }
    bool isShown() const { return m_display != nullptr; }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

} // namespace

// The window of a user's update check under the page harness, in each of its states.
class tst_UpdateCheckView : public QObject {
    Q_OBJECT

    static bool visible(TestSupport::PageHarness& page, const QString& name) {
        QQuickItem* item = page.find(name);
        return item && item->isVisible();
    }
    static QString text(TestSupport::PageHarness& page, const QString& name) {
        QQuickItem* item = page.find(name);
        return item ? item->property("text").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        CommonKit::BundleInfo::setMain({QStringLiteral("org.orvokeyboard.tests.updatecheckview%1.preview")
                                            .arg(QCoreApplication::applicationPid()),
                                        QStringLiteral("1.0.0"),
                                        QStringLiteral("1"),
                                        {}});
        CommonUI::registerQmlModule();
    }

    void states_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<bool>("download");
        QTest::addColumn<QString>("screenshot");
        using Phase = UpdateCheckViewModel::Phase;
        QTest::addRow("checking") << int(Phase::checking) << "Checking for updates…" << true << false
                                  << "UpdateCheck-checking";
        QTest::addRow("up to date") << int(Phase::upToDate) << "You're up to date!" << false << false
                                    << "UpdateCheck-upToDate";
        QTest::addRow("a newer version") << int(Phase::available) << "Version 9.9.9 is available" << false
                                         << true << "UpdateCheck-available";
        QTest::addRow("a failed check")
            << int(Phase::failed) << "The update check failed" << false << false << "UpdateCheck-failed";
        QTest::addRow("updates from the package manager")
            << int(Phase::packageManager) << "Updates come from your package manager" << false << true
            << "UpdateCheck-packageManager";
    }
    void states() {
        QFETCH(int, phase);
        QFETCH(QString, message);
        QFETCH(bool, spinner);
        QFETCH(bool, download);
        QFETCH(QString, screenshot);
        // The services a preview has; the window's view model needs none of them.
        const auto runtime = OrvoKeyboard::OrvoKeyboardLinuxPreviewRuntime::make();
        UpdateCheckViewModel viewModel;
        switch (UpdateCheckViewModel::Phase(phase)) {
        case UpdateCheckViewModel::Phase::checking:
            viewModel.showChecking();
            break;
        case UpdateCheckViewModel::Phase::upToDate:
            viewModel.showUpToDate();
            break;
        case UpdateCheckViewModel::Phase::available:
            viewModel.showAvailable(QStringLiteral("9.9.9"));
            break;
        case UpdateCheckViewModel::Phase::failed:
            viewModel.showFailed(
                UpdateCheckError(UpdateCheckError::Code::unreachable, {}).errorDescription());
            break;
        case UpdateCheckViewModel::Phase::packageManager:
            viewModel.showPackageManager();
            break;
        }
        TestSupport::PageHarness page(
            OrvoKeyboard::MainAppViews::page(QStringLiteral("Updates/UpdateCheckView.qml")),
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&viewModel)}});
        QVERIFY(page.show());
        ORVO_VERIFY_NO_QML_WARNINGS(page);
        QCOMPARE(text(page, QStringLiteral("message")), message);
        QCOMPARE(visible(page, QStringLiteral("checkingIndicator")), spinner);
        QCOMPARE(visible(page, QStringLiteral("downloadButton")), download);
        QVERIFY(visible(page, QStringLiteral("closeButton")));
        QVERIFY(page.capture(screenshot));
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }

    // The window and its buttons are drawn in the design system's colours of either scheme: the window's
    // background, the texts, the close button's control fill and the download button's accent.
    void theWindowFollowsTheScheme_data() { TestSupport::SchemePreference::addSchemeRows(); }
    void theWindowFollowsTheScheme() {
        QFETCH(bool, dark);
        const TestSupport::SchemePreference scheme(dark);
        UpdateCheckViewModel viewModel;
        viewModel.showAvailable(QStringLiteral("9.9.9"));
        TestSupport::PageHarness page(
            OrvoKeyboard::MainAppViews::page(QStringLiteral("Updates/UpdateCheckView.qml")),
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&viewModel)}});
        QVERIFY(page.show());
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        const QImage frame = page.grab();
        const QColor background = TestSupport::colourAt(frame, page.root(), QPointF(4, 4));
        QVERIFY2(TestSupport::isCloseTo(background, tokens.backgroundPrimary()),
                 qPrintable(background.name()));
        QCOMPARE(page.find(QStringLiteral("message"))->property("color").value<QColor>().rgba(),
                 tokens.textPrimary().rgba());
        QCOMPARE(page.find(QStringLiteral("detail"))->property("color").value<QColor>().rgba(),
                 tokens.textSecondary().rgba());
        QQuickItem* close = page.find(QStringLiteral("closeButton"));
        const QColor closeFill = TestSupport::colourAt(frame, close, QPointF(4, close->height() / 2));
        QVERIFY2(TestSupport::isCloseTo(
                     closeFill, TestSupport::composited(tokens.fillTertiary(), tokens.backgroundPrimary())),
                 qPrintable(closeFill.name()));
        QQuickItem* download = page.find(QStringLiteral("downloadButton"));
        const QColor downloadFill =
            TestSupport::colourAt(frame, download, QPointF(4, download->height() / 2));
        QVERIFY2(TestSupport::isCloseTo(downloadFill, tokens.brandPrimary()),
                 qPrintable(downloadFill.name()));
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }

    // The download button opens the download page of the interface language and closes the window.
    void downloadOpensTheDownloadPage() {
        UpdateCheckViewModel viewModel;
        viewModel.showAvailable(QStringLiteral("9.9.9"));
        int closes = 0;
        connect(&viewModel, &UpdateCheckViewModel::closeRequested, this, [&closes] { ++closes; });
        TestSupport::PageHarness page(
            OrvoKeyboard::MainAppViews::page(QStringLiteral("Updates/UpdateCheckView.qml")),
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&viewModel)}});
        QVERIFY(page.show());
        // A desktop whose browser notes the pages it is given.
        LinkOpeningDesktop links;
        QVERIFY2(links.isReady(), qPrintable(links.failure()));
        links.installHandler({QStringLiteral("https")});
        QSignalSpy settled(&OrvoKeyboard::LinkOpener::shared(), &OrvoKeyboard::LinkOpener::settled);
        QVERIFY(QMetaObject::invokeMethod(page.find(QStringLiteral("downloadButton")), "clicked"));
        QVERIFY(settled.wait(60'000));
        QCOMPARE(links.opened(), QList<QUrl>{UpdateCheckViewModel::downloadPage()});
        QCOMPARE(closes, 1);
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }

    // The window a user's check opens stands clear of the panel the tray sits in: where the program places
    // it (with no window manager, or one that keeps a program's own place), in the middle of the screen's
    // free area; a window manager of its own accord anywhere in that area. It opened at the screen's
    // corner, under a panel there.
    void theWindowOpensClearOfThePanels_data() {
        QTest::addColumn<bool>("windowManager");
        QTest::addRow("without a window manager") << false;
        QTest::addRow("with openbox and a panel along the bottom") << true;
    }
    void theWindowOpensClearOfThePanels() {
        QFETCH(bool, windowManager);
        if (windowManager)
            QVERIFY(display->startWindowManager());
        const auto noManager = qScopeGuard([] { display->stopWindowManager(); });
        QScreen* screen = QGuiApplication::primaryScreen();
        std::optional<BottomPanel> panel;
        if (windowManager) {
            panel.emplace(240);
            QVERIFY(panel->isShown());
            QTRY_COMPARE_WITH_TIMEOUT(screen->availableGeometry().bottom(), screen->geometry().bottom() - 240,
                                      30000);
        }
        OrvoKeyboard::UpdateCheckWindow window;
        window.showUserInitiatedUpdateCheck();
        QVERIFY(QTest::qWaitForWindowExposed(window.window(), 30000));
        const QRect area = screen->availableGeometry();
        const auto placed = [&] {
            const QRect frame = window.window()->frameGeometry();
            return area.contains(frame) &&
                   (windowManager || (frame.center() - area.center()).manhattanLength() <= 8);
        };
        QTRY_VERIFY_WITH_TIMEOUT(placed(), 30000);
    }

    // Escape puts the window away as Close does, wherever the focus stands in it, and the next check
    // shows it again.
    void escapeClosesTheWindow_data() {
        QTest::addColumn<int>("tabs");
        QTest::addRow("as the window opens") << 0;
        QTest::addRow("with the focus on Close") << 1;
        QTest::addRow("with the focus on the download button") << 2;
    }
    void escapeClosesTheWindow() {
        QFETCH(int, tabs);
        OrvoKeyboard::UpdateCheckWindow window;
        window.showUpdateFound(QStringLiteral("2.0"));
        QQuickView* view = window.window();
        QVERIFY(QTest::qWaitForWindowExposed(view, 30000));
        view->requestActivate();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), view, 30000);
        // The user's keys through the X server, to the window that has the keyboard.
        TestSupport::XTestInput keys;
        QVERIFY(keys.isConnected());
        const QStringList buttons{QStringLiteral("closeButton"), QStringLiteral("downloadButton")};
        for (int tab = 0; tab < tabs; ++tab) {
            keys.tap(XK_Tab);
            QTRY_VERIFY_WITH_TIMEOUT(
                view->activeFocusItem() && view->activeFocusItem()->objectName() == buttons.at(tab), 30000);
        }
        keys.tap(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), 30000);
        window.showUpdateNotFound();
        QTRY_VERIFY_WITH_TIMEOUT(view->isExposed(), 30000);
    }

    // The window a user's check opens follows the check and hides on Close.
    void windowFollowsTheCheck() {
        OrvoKeyboard::UpdateCheckWindow window;
        window.showUserInitiatedUpdateCheck();
        QVERIFY(window.window());
        QVERIFY(QTest::qWaitForWindowExposed(window.window()));
        QVERIFY(window.window()->errors().isEmpty());
        window.showUpdateFound(QStringLiteral("2.0"));
        QCOMPARE(window.viewModel().phase(), UpdateCheckViewModel::Phase::available);
        window.viewModel().close();
        QVERIFY(!window.window()->isVisible());
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_UpdateCheckView, QApplication>(argc, argv, display);
}

#include "tst_UpdateCheckView.moc"
