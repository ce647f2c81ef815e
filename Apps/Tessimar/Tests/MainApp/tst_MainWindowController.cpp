#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateDisplayTestMain.h>

#include <QGuiApplication>
#include <QRasterWindow>
#include <QTest>

#include <MainApp/Platform/X11TaskbarState.h>
#include <MainApp/Services/MainWindowController.h>
#include <MainApp/Services/TaskbarVisibilityController.h>

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::MainWindowController;
using OrvoKeyboard::TaskbarVisibilityController;
namespace X11TaskbarState = OrvoKeyboard::X11TaskbarState;

namespace {
TestSupport::PrivateXDisplay* display = nullptr;
}

// The main window on an X display of this test's own with a window manager: closing hides it, show()
// brings the same window back (restored when minimised), and its taskbar entry follows "ShowInDock".
class tst_MainWindowController : public QObject {
    Q_OBJECT

    std::unique_ptr<QRasterWindow> window;

    bool skipsBoth() const {
        return X11TaskbarState::skipsTaskbar(window.get()) && X11TaskbarState::skipsPager(window.get());
    }
    bool skipsNeither() const {
        return !X11TaskbarState::skipsTaskbar(window.get()) && !X11TaskbarState::skipsPager(window.get());
    }

private Q_SLOTS:
    void initTestCase() {
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.mainwindow%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
        QVERIFY(display && display->isRunning());
        QVERIFY(display->startWindowManager());
    }

    void showBeforeAnyWindowIsAttached() {
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(!MainWindowController::shared().show());
        TestSupport::CapturingLog::uninstall();
        QVERIFY(log->contains(QStringLiteral("No main window to show")));
    }

    // The taskbar choice made before the window exists is applied when it attaches.
    void choiceBeforeTheWindowExists() {
        AppConfig::sharedDefaults()->set(false, AppConfig::showInDockPreferenceKey);
        TaskbarVisibilityController& taskbar = TaskbarVisibilityController::shared();
        QVERIFY(!taskbar.prefersShowingInDock());
        QVERIFY(taskbar.setShowingInDock(taskbar.prefersShowingInDock()));

        window = std::make_unique<QRasterWindow>();
        window->resize(400, 300);
        window->setTitle(QStringLiteral("OrvoKeyboard"));
        const auto log = TestSupport::CapturingLog::install();
        MainWindowController::shared().attach(window.get());
        MainWindowController::shared().attach(window.get());
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->count(QStringLiteral("MainWindowController attached to window")), 1);
        QVERIFY(MainWindowController::shared().show());
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        QVERIFY(QTest::qWaitFor([this] { return skipsBoth(); }));
    }

    void taskbarFollowsTheChoice_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("skips");
        QTest::addRow("true shows the entry") << QVariant(true) << false;
        QTest::addRow("false hides it") << QVariant(false) << true;
        QTest::addRow("absent shows it") << QVariant() << false;
    }
    void taskbarFollowsTheChoice() {
        QFETCH(QVariant, stored);
        QFETCH(bool, skips);
        AppConfig::sharedDefaults()->set(stored, AppConfig::showInDockPreferenceKey);
        TaskbarVisibilityController& taskbar = TaskbarVisibilityController::shared();
        QCOMPARE(taskbar.prefersShowingInDock(), !skips);
        QVERIFY(taskbar.setShowingInDock(taskbar.prefersShowingInDock()));
        QVERIFY(QTest::qWaitFor([&] { return skips ? skipsBoth() : skipsNeither(); }));
        // Asking for the policy in force changes and logs nothing.
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(taskbar.setShowingInDock(!skips));
        TestSupport::CapturingLog::uninstall();
        QVERIFY(!log->contains(QStringLiteral("Applied main-app activation policy 0")));
        QVERIFY(!log->contains(QStringLiteral("Applied main-app activation policy 1")));
    }

    // Closing hides the window and keeps it; show() brings the same window back, also from minimised.
    void closeHidesAndShowRestores() {
        QRasterWindow* const shown = window.get();
        QVERIFY(window->isVisible());
        QVERIFY(!window->close());
        QVERIFY(!window->isVisible());
        QCOMPARE(MainWindowController::shared().window(), shown);
        // The window stays exposed until its unmapping comes back from the display. Shown before then,
        // the exposure awaited below would be the old one, and the activation Qt holds back until the
        // window is mapped again would reach the window manager after the iconify below and undo it.
        QVERIFY(QTest::qWaitFor([this] { return !window->isExposed(); }, 30000));
        QVERIFY(MainWindowController::shared().show());
        QVERIFY(QTest::qWaitForWindowExposed(shown, 30000));

        // Qt takes the minimised state at once and the window manager iconifies the window later: a
        // show() before then is undone by that iconify, so the window manager's unmapping is awaited.
        window->showMinimized();
        QVERIFY(window->windowStates() & Qt::WindowMinimized);
        QVERIFY(QTest::qWaitFor([this] { return !window->isExposed(); }, 30000));
        QVERIFY(MainWindowController::shared().show());
        QVERIFY(QTest::qWaitFor([this] { return !(window->windowStates() & Qt::WindowMinimized); }));
        QVERIFY(QTest::qWaitForWindowExposed(shown, 30000));
        QCOMPARE(MainWindowController::shared().window(), shown);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_MainWindowController>(argc, argv, display);
}

#include "tst_MainWindowController.moc"
