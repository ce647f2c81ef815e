#include "SessionFixture.h"
#include "StandInStatusNotifierWatcher.h"
#include "XclipClipboard.h"

#include <CommonSettings/AppearanceState.h>
#include <CommonSettings/UserDefaults.h>
#include <CommonUI/Tokens.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/MenuBarUpdateState.h>
#include <Shared/Support/MainProgramAppearance.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/TestServices.h>
#include <TestSupport/XTestInput.h>

#include <QApplication>
#include <QCursor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <App/MenuBarPopoverSession.h>
#include <Platform/X11/FrontApplication.h>
#include <Views/MenuBarContentViewModel.h>
#include <Views/MenuBarStatusItem.h>
#include <X11/keysym.h>
#include <unistd.h>

using namespace OrvoKeyboardHelper;
using Command = OrvoKeyboard::MainAppLaunchCommand::Command;
using OrvoKeyboard::MenuBarUpdateState;

Q_DECLARE_METATYPE(std::optional<MenuBarUpdateState>)

namespace {

TestSupport::PrivateXDisplay* programDisplay = nullptr;

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// One entry of an exported menu, as a panel reads it.
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    QList<MenuNode> children;

    QString label() const {
        return properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                   ? QStringLiteral("-")
                   : properties.value(QStringLiteral("label")).toString();
    }
    bool enabled() const { return properties.value(QStringLiteral("enabled"), true).toBool(); }
};

MenuNode readNode(const QDBusArgument& argument) {
    MenuNode node;
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        node.children.append(readNode(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

// The keys a window is given.
class KeyLog : public QObject {
public:
    QList<int> presses;
    QList<int> releases;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            presses.append(static_cast<QKeyEvent*>(event)->key());
        else if (event->type() == QEvent::KeyRelease)
            releases.append(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

} // namespace

// The status item as a desktop panel sees it: with a StatusNotifierWatcher on the bus the item registers,
// exports the menu built at its opening (with the main program's update state) and answers activation
// with the popover; a press elsewhere or Escape closes the popover, and the menu's quit takes the
// termination path once confirmed.
class tst_MenuBarStatusItem : public QObject {
    Q_OBJECT

    std::unique_ptr<StandInStatusNotifierWatcher> watcher;
    std::unique_ptr<TestSupport::XTestInput> user;
    std::unique_ptr<FrontApplication> presses;
    std::unique_ptr<MenuBarAppState> session;
    std::unique_ptr<MenuBarPopoverSession> popoverSession;
    std::unique_ptr<MenuBarStatusItem> item;
    QDBusConnection panel =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("panel"));
    QString itemService;
    QString menuPath;

    QList<OrvoKeyboard::MainAppLaunchCommand> opened;
    int quits = 0;
    int quitQuestions = 0;
    bool confirmQuit = false;
    std::optional<qint32> mainAppProcess;

    // A call from the panel's connection, answered while the event loop runs.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(itemService, path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCallWatcher pending(panel.asyncCall(message, 10000));
        QSignalSpy finished(&pending, &QDBusPendingCallWatcher::finished);
        if (!pending.isFinished())
            finished.wait(15000);
        return pending.reply();
    }

    // The menu as the panel shows it when it opens.
    MenuNode openMenu() {
        call(menuPath, menuInterface, QStringLiteral("AboutToShow"), {0});
        const QDBusMessage layout =
            call(menuPath, menuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() != 2)
            return {};
        return readNode(layout.arguments().at(1).value<QDBusArgument>());
    }

    std::optional<MenuNode> entry(const QString& label) {
        for (const MenuNode& node : openMenu().children)
            if (node.label() == label)
                return node;
        return std::nullopt;
    }

    void click(const MenuNode& node) {
        call(menuPath, menuInterface, QStringLiteral("Event"),
             {node.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    }

    void activate() {
        call(QStringLiteral("/StatusNotifierItem"), itemInterface, QStringLiteral("Activate"), {0, 0});
    }

    QQuickView* popover() const { return item->popover(); }

    // Presses and releases a button at `position`, and waits until the press was seen.
    bool clickAt(QPoint position) {
        QSignalSpy pressed(presses.get(), &FrontApplication::pointerPressed);
        user->movePointer(position);
        user->click(1);
        return QTest::qWaitFor([&] { return !pressed.isEmpty(); }, 10000);
    }

    // The quit question while it is on screen, or nothing.
    QQuickView* questionShown() const {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* view = qobject_cast<QQuickView*>(window);
            if (view && view->rootObject() &&
                view->rootObject()->objectName() == QLatin1String("quitConfirmation") && view->isExposed())
                return view;
        }
        return nullptr;
    }
    // Asks through a status item of its own, with the default question, and has `answer` done to the
    // question once it shows and has the keyboard; how many times the item then quit. A question still
    // there long after its answer is closed, and `stuck` says so.
    int askAndAnswer(const std::function<void(QQuickView&)>& answer, bool& stuck) {
        int quitsAsked = 0;
        MenuBarActions actions;
        actions.quit = [&quitsAsked] { ++quitsAsked; };
        actions.refreshPlatformToken = [] {};
        actions.mainAppProcessIdentifier = [] { return std::optional<qint32>(); };
        MenuBarStatusItem asking(*popoverSession, std::move(actions), *presses);
        bool focused = false;
        std::optional<QDeadlineTimer> answered;
        stuck = false;
        QTimer whenAsked;
        whenAsked.setInterval(20);
        connect(&whenAsked, &QTimer::timeout, this, [&] {
            QQuickView* question = questionShown();
            if (!question)
                return;
            if (answered) {
                if (answered->hasExpired()) {
                    stuck = true;
                    question->close();
                }
                return;
            }
            // Where the keyboard goes is the window manager's choice: the user gives the question the focus.
            if (!std::exchange(focused, true))
                user->setFocus(question->winId());
            if (!question->isActive())
                return;
            answered = QDeadlineTimer(20000);
            answer(*question);
        });
        whenAsked.start();
        asking.confirmStatusMenuQuit();
        whenAsked.stop();
        return quitsAsked;
    }
    // The appearance chosen in the main program, and the desktop's scheme.
    static void storeAppearance(const QString& chosen, bool desktopDark) {
        const std::shared_ptr<CommonSettings::UserDefaults> mainProgram =
            CommonSettings::UserDefaults::suite(OrvoKeyboard::AppConfig::mainAppBundleId());
        if (chosen.isEmpty())
            mainProgram->removeObject(OrvoKeyboard::MainProgramAppearance::key);
        else
            mainProgram->set(chosen, OrvoKeyboard::MainProgramAppearance::key);
        CommonSettings::AppearanceState::shared().setDesktopScheme(
            desktopDark ? CommonSettings::ColorScheme::dark : CommonSettings::ColorScheme::light);
    }
    static void restoreAppearance() {
        CommonSettings::UserDefaults::suite(OrvoKeyboard::AppConfig::mainAppBundleId())
            ->removeObject(OrvoKeyboard::MainProgramAppearance::key);
        CommonSettings::AppearanceState::shared().setPreference(std::nullopt);
        CommonSettings::AppearanceState::shared().setDesktopScheme(CommonSettings::ColorScheme::light);
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        QVERIFY2(programDisplay->isRunning(), "the private X display did not start");
        // openbox lags behind the popover's showings, as on a loaded machine.
        QVERIFY2(programDisplay->startWindowManager(TestSupport::PrivateXDisplay::WindowManagerPace::lagging),
                 "openbox did not start");
        QVERIFY(panel.isConnected());
        user = std::make_unique<TestSupport::XTestInput>(programDisplay->name());
        presses = std::make_unique<FrontApplication>(programDisplay->name().toLocal8Bit());
        QVERIFY(presses->isConnected());

        // The watcher must be there before the first status item asks for one.
        watcher = std::make_unique<StandInStatusNotifierWatcher>();
        QVERIFY2(watcher->isRegistered(), "another program owns the StatusNotifierWatcher name");

        session = Testing::makeSession();
        MenuBarActions actions;
        actions.openMainApp = [this](const OrvoKeyboard::MainAppLaunchCommand& command) {
            opened.append(command);
        };
        actions.quit = [this] { ++quits; };
        actions.confirmQuit = [this] {
            ++quitQuestions;
            return confirmQuit;
        };
        actions.refreshPlatformToken = [] {};
        actions.mainAppProcessIdentifier = [this] { return mainAppProcess; };
        popoverSession = std::make_unique<MenuBarPopoverSession>(*session);
        item = std::make_unique<MenuBarStatusItem>(*popoverSession, std::move(actions), *presses);
        item->setupStatusItem();

        // The item registers under a connection of this process; a helper another test starts on the same
        // bus may register with this watcher too.
        const auto ownItem = [this] {
            for (const QString& service : watcher->items())
                if (panel.interface()->servicePid(service).value() == uint(::getpid()))
                    return service;
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!(itemService = ownItem()).isEmpty(), 10000);
        const QDBusMessage menu =
            call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {itemInterface, QStringLiteral("Menu")});
        QCOMPARE(menu.type(), QDBusMessage::ReplyMessage);
        menuPath = menu.arguments().at(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
        QVERIFY(!menuPath.isEmpty());
    }

    void cleanupTestCase() {
        item.reset();
        popoverSession.reset();
        session.reset();
        Testing::drainEvents();
        watcher.reset();
        programDisplay->stopWindowManager();
    }

    void init() {
        opened.clear();
        quits = 0;
        // Each test starts with the popover settled and hidden, whatever the window manager still had to do
        // with the last one's showing.
        if (!popover())
            return;
        if (item->isPopoverShown())
            QTRY_VERIFY_WITH_TIMEOUT(popover()->isExposed(), 20000);
        item->closePopover();
        QTRY_VERIFY_WITH_TIMEOUT(!popover()->isExposed(), 20000);
    }

    void cleanup() {
        OrvoKeyboard::AppConfig::sharedDefaults()->removeObject(MenuBarUpdateState::key);
        mainAppProcess.reset();
    }

    void exportedMenu() {
        const MenuNode menu = openMenu();
        QStringList labels;
        for (const MenuNode& node : menu.children)
            labels.append(node.label());
        QCOMPARE(labels, (QStringList{"Open OrvoKeyboard", "-", "Dashboard", "History", "Dictionary",
                                      QStringLiteral("Settings") + QChar(0x2026), "-", "Check for Updates",
                                      "-", "Quit"}));
        QVERIFY(menu.children.at(5).properties.contains(QStringLiteral("shortcut")));
        QVERIFY(menu.children.at(9).properties.contains(QStringLiteral("shortcut")));
    }

    // The update entry reads the record of the process that owns the main program's name, at each opening.
    void updateEntry_data() {
        QTest::addColumn<std::optional<qint32>>("mainApp");
        QTest::addColumn<std::optional<MenuBarUpdateState>>("record");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        const auto record = [](bool canCheck, bool isChecking, std::optional<QString> version) {
            return std::optional(MenuBarUpdateState{4242, canCheck, isChecking, std::move(version)});
        };
        QTest::newRow("main program not running")
            << std::optional<qint32>() << record(true, true, std::nullopt) << "Check for Updates" << true;
        QTest::newRow("no record") << std::optional<qint32>(4242) << std::optional<MenuBarUpdateState>()
                                   << "Check for Updates" << true;
        QTest::newRow("checking") << std::optional<qint32>(4242) << record(true, true, std::nullopt)
                                  << "Checking for Updates" << false;
        QTest::newRow("cannot check (a build without a feed)")
            << std::optional<qint32>(4242) << record(false, false, std::nullopt) << "Check for Updates"
            << false;
        QTest::newRow("available") << std::optional<qint32>(4242)
                                   << record(true, false, QStringLiteral("2.1")) << "Update to 2.1" << true;
        QTest::newRow("written by an earlier main program")
            << std::optional<qint32>(4343) << record(true, true, std::nullopt) << "Check for Updates" << true;
    }
    void updateEntry() {
        QFETCH(std::optional<qint32>, mainApp);
        QFETCH(std::optional<MenuBarUpdateState>, record);
        QFETCH(QString, title);
        mainAppProcess = mainApp;
        if (record)
            record->save(OrvoKeyboard::AppConfig::sharedDefaults());
        const MenuNode update = openMenu().children.value(7);
        QCOMPARE(update.label(), title);
        QTEST(update.enabled(), "enabled");
    }

    // Where the tray draws the menu itself (an XEmbed tray), a disabled entry is drawn disabled in either
    // scheme: the update entry of a main program that cannot check for updates (a build without a feed)
    // is written in the scheme's faint text, the entries beside it in its text colour. Read from the
    // display's own pixels.
    void disabledEntryIsDrawnDisabled_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << "light" << false;
        QTest::newRow("dark") << "dark" << true;
    }
    void disabledEntryIsDrawnDisabled() {
        QFETCH(QString, chosen);
        QFETCH(bool, dark);
        const auto restore = qScopeGuard(&restoreAppearance);
        storeAppearance(chosen, dark);
        mainAppProcess = 4242;
        MenuBarUpdateState{4242, false, false, std::nullopt}.save(OrvoKeyboard::AppConfig::sharedDefaults());
        QMenu* menu = item->statusMenu();
        const auto hide = qScopeGuard([menu] { menu->hide(); });
        menu->popup(QGuiApplication::primaryScreen()->availableGeometry().center());
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 10);
        QAction* update = actions.at(7);
        QCOMPARE(update->text(), QStringLiteral("Check for Updates"));
        QVERIFY(!update->isEnabled());
        QCOMPARE(CommonUI::Tokens::shared().isDark(), dark);

        const QRect shown(menu->mapToGlobal(QPoint(0, 0)), menu->size());
        QImage frame;
        // How far an entry's ink is from the menu's background: the pixel farthest from it.
        const auto contrast = [&frame, menu](QAction* action) {
            const QRect area = menu->actionGeometry(action);
            const int background = frame.pixelColor(area.topLeft() + QPoint(2, 2)).lightness();
            int farthest = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    farthest = std::max(farthest, std::abs(frame.pixelColor(x, y).lightness() - background));
            return farthest;
        };
        // The X server shows the menu a little after it maps: its background in the scheme's colour and
        // an enabled entry's text on it.
        QAction* enabled = actions.at(4);
        QVERIFY(QTest::qWaitFor(
            [&] {
                frame = QGuiApplication::primaryScreen()
                            ->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height())
                            .toImage();
                const QColor background =
                    frame.pixelColor(menu->actionGeometry(enabled).topLeft() + QPoint(2, 2));
                return (background.lightness() < 128) == dark && contrast(enabled) > 150;
            },
            20000));
        QVERIFY(TestSupport::saveScreenshot(frame, QStringLiteral("Helper-status-menu-") + chosen));
        const int enabledInk = contrast(enabled);
        const int disabledInk = contrast(update);
        // Faint, yet drawn.
        QVERIFY2(disabledInk > 20 && disabledInk * 2 < enabledInk,
                 qPrintable(QStringLiteral("disabled %1, enabled %2").arg(disabledInk).arg(enabledInk)));
    }

    void menuCommands() {
        const std::optional<MenuNode> history = entry(QStringLiteral("History"));
        QVERIFY(history);
        click(*history);
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened[0].command, Command::showHistory);
        QCOMPARE(opened[0].source, std::optional(QStringLiteral("status_menu")));

        // What the entries carry is a command's raw value; anything else does nothing.
        item->performStatusMenuCommand(QStringLiteral("showWhatever"));
        item->performStatusMenuCommand(QStringLiteral("checkForUpdates"));
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[1].command, Command::checkForUpdates);
    }

    // Quit asks first: a cancelled question leaves everything running, a confirmed one takes the
    // termination path once.
    void quitFromTheMenu() {
        confirmQuit = false;
        const std::optional<MenuNode> quit = entry(QStringLiteral("Quit"));
        QVERIFY(quit);
        click(*quit);
        QTRY_COMPARE(quitQuestions, 1);
        QCOMPARE(quits, 0);
        confirmQuit = true;
        click(*entry(QStringLiteral("Quit")));
        QTRY_COMPARE(quitQuestions, 2);
        QCOMPARE(quits, 1);
        QCOMPARE(opened.size(), 0);
    }

    // Activation toggles the popover, which the first one builds; the context request closes it for the
    // menu.
    void activationTogglesThePopover() {
        QVERIFY(!popover());
        activate();
        QTRY_VERIFY(item->isPopoverShown());
        QTRY_VERIFY_WITH_TIMEOUT(popover()->isExposed(), 20000);
        activate();
        QTRY_VERIFY(!item->isPopoverShown());
        activate();
        QTRY_VERIFY(item->isPopoverShown());
        call(QStringLiteral("/StatusNotifierItem"), itemInterface, QStringLiteral("ContextMenu"), {0, 0});
        QTRY_VERIFY(!item->isPopoverShown());
        // Opening the menu closes it too.
        item->showPopover();
        openMenu();
        QVERIFY(!item->isPopoverShown());
    }

    // Closed a moment after it opened (a second click on the item, the menu opened at once), before or
    // while the window manager, lagging behind, puts it on screen, the popover still shows at the next
    // opening. Each moment from at once to 15 ms comes twice: which of them lands in the window manager's
    // lag is up to the scheduler.
    void popoverClosedAsItOpensShowsAgain() {
        for (int attempt = 0; attempt < 32; ++attempt) {
            const int openFor = attempt % 16;
            item->showPopover();
            QTest::qWait(openFor);
            item->closePopover();
            item->showPopover();
            QVERIFY2(QTest::qWaitFor([&] { return popover()->isExposed(); }, 20000),
                     qPrintable(QStringLiteral("closed %1 ms after it opened").arg(openFor)));
            item->closePopover();
            QTRY_VERIFY_WITH_TIMEOUT(!popover()->isExposed(), 20000);
        }
    }

    // Escape in the popover closes it and goes no further; other keys reach the content.
    void escapeClosesThePopover() {
        item->showPopover();
        QTRY_VERIFY_WITH_TIMEOUT(popover()->isExposed(), 20000);
        // Where the keyboard goes is the window manager's choice: the user gives the popover the focus.
        user->setFocus(popover()->winId());
        QTRY_VERIFY_WITH_TIMEOUT(popover()->isActive(), 20000);
        KeyLog keys;
        popover()->installEventFilter(&keys);
        user->tap(XK_a);
        QTRY_COMPARE(keys.presses, QList<int>{Qt::Key_A});
        QVERIFY(item->isPopoverShown());
        user->tap(XK_Escape);
        QTRY_VERIFY(!item->isPopoverShown());
        // The accessibility bridge hands the keys on in order once the registry has answered for each;
        // the last one's arrival leaves none held for a window that goes with the test.
        QTRY_COMPARE_WITH_TIMEOUT(keys.releases, (QList<int>{Qt::Key_A, Qt::Key_Escape}), 20000);
    }

    // A question the popover asked goes with it when it closes unanswered, and the next showing starts
    // without it; nothing was answered meanwhile.
    void closingDismissesTheQuestion_data() {
        QTest::addColumn<QString>("closedBy");
        QTest::newRow("a press elsewhere") << "press";
        QTest::newRow("the menu opening") << "menu";
    }
    void closingDismissesTheQuestion() {
        QFETCH(QString, closedBy);
        item->showPopover();
        QTRY_VERIFY_WITH_TIMEOUT(popover()->isExposed(), 20000);
        item->content()->requestQuit();
        QVERIFY(item->content()->showQuitConfirmation());
        if (closedBy == QLatin1String("press")) {
            const QRect shown = popover()->geometry();
            QVERIFY(
                clickAt(shown.left() > 20 ? QPoint(5, 5) : QPoint(shown.right() + 10, shown.bottom() + 10)));
        } else {
            openMenu();
        }
        QVERIFY(!item->isPopoverShown());
        // The window manager is done with one showing before the next begins.
        QTRY_VERIFY_WITH_TIMEOUT(!popover()->isExposed(), 20000);
        item->showPopover();
        QVERIFY(!item->content()->showQuitConfirmation());
        QCOMPARE(quits, 0);
        QTRY_VERIFY_WITH_TIMEOUT(popover()->isExposed(), 20000);
        item->closePopover();
        QTRY_VERIFY_WITH_TIMEOUT(!popover()->isExposed(), 20000);
    }

    // A press elsewhere closes the popover, and the activation that the same click on the item sends
    // does not show it again; a press inside leaves it open.
    void pressElsewhereClosesThePopover() {
        item->showPopover();
        QTRY_VERIFY_WITH_TIMEOUT(popover()->isExposed(), 20000);
        const QRect shown = popover()->geometry();
        QVERIFY(clickAt(shown.center()));
        QVERIFY(item->isPopoverShown());

        const QPoint elsewhere =
            shown.left() > 20 ? QPoint(5, 5) : QPoint(shown.right() + 10, shown.bottom() + 10);
        QVERIFY(clickAt(elsewhere));
        QVERIFY(!item->isPopoverShown());
        // Activation is handled before the panel's call returns.
        activate();
        QVERIFY(!item->isPopoverShown());
        activate();
        QVERIFY(item->isPopoverShown());
    }

    // The panel does not tell where the item is, so the popover opens at the pointer: centred below it in
    // the top half of the screen, above it in the bottom half, and always whole on the screen.
    void popoverOpensAtThePointer_data() {
        QTest::addColumn<QPointF>("where");
        QTest::addColumn<bool>("below");
        QTest::newRow("top middle") << QPointF(0.5, 0.05) << true;
        QTest::newRow("top left corner") << QPointF(0.01, 0.01) << true;
        QTest::newRow("bottom right corner") << QPointF(0.99, 0.98) << false;
    }
    void popoverOpensAtThePointer() {
        QFETCH(QPointF, where);
        QFETCH(bool, below);
        QVERIFY(!item->statusItem()->geometry().isValid());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint pointer(screen.left() + int(where.x() * screen.width()),
                             screen.top() + int(where.y() * screen.height()));
        user->movePointer(pointer);
        QTRY_COMPARE(QCursor::pos(), pointer);

        item->showPopover();
        QTRY_VERIFY_WITH_TIMEOUT(popover()->isExposed(), 20000);
        // Centred on the pointer unless the screen's edge is in the way.
        const QSize size = popover()->size();
        const int centred =
            std::clamp(pointer.x() - size.width() / 2, screen.left(), screen.right() + 1 - size.width());
        // The window manager confirms the place a little after the window shows.
        const auto placed = [&] {
            const QRect shown = popover()->geometry();
            return screen.contains(shown) && shown.left() == centred &&
                   (below ? shown.top() > pointer.y() : shown.bottom() < pointer.y());
        };
        QVERIFY2(QTest::qWaitFor(placed, 20000), qPrintable(QStringLiteral("placed at %1,%2 %3x%4")
                                                                .arg(popover()->geometry().x())
                                                                .arg(popover()->geometry().y())
                                                                .arg(size.width())
                                                                .arg(size.height())));
        item->closePopover();
        QTRY_VERIFY_WITH_TIMEOUT(!popover()->isExposed(), 20000);
    }

    // Each showing reloads the counters the tiles show.
    void showingReloadsTheCounters() {
        const auto stats = session->lifetimeStatistics().defaults();
        stats->set(125.0 * 60, QStringLiteral("stats.dictation.totalRecordingTime"));
        item->showPopover();
        const QVariantList parts =
            item->content()->tiles().at(0).toMap().value(QStringLiteral("parts")).toList();
        QCOMPARE(parts.size(), 5);
        QCOMPARE(parts.at(0).toMap().value(QStringLiteral("text")).toString(), QStringLiteral("2"));
        stats->removeObject(QStringLiteral("stats.dictation.totalRecordingTime"));
    }

    // The copy button writes the last transcription to the display's clipboard; without one it confirms
    // nothing.
    void copyToTheClipboard() {
        session->setLastSuccessfulTranscription(std::nullopt);
        item->content()->copyTranscription();
        QVERIFY(!item->content()->isCopied());
        const QString text = QStringLiteral("Ship it on Thursday");
        session->setLastSuccessfulTranscription(MenuBarAppState::LastSuccessfulTranscription{
            QUuid::createUuid(), text, QDateTime::currentDateTimeUtc()});
        item->content()->copyTranscription();
        QVERIFY(item->content()->isCopied());
        QCOMPARE(Testing::XclipClipboard::read(QStringLiteral("UTF8_STRING")), std::optional(text.toUtf8()));
        QTRY_VERIFY_WITH_TIMEOUT(!item->content()->isCopied(), 10000);
    }

    // The program carries its "MenuBarIcon", so the item shows it whether recording or not.
    void iconIsTheAssetWhileRecordingOrNot() {
        QCOMPARE(item->statusItemSymbol(), QStringLiteral("MenuBarIcon"));
        session->setIsRecording(true);
        QCOMPARE(item->statusItemSymbol(), QStringLiteral("MenuBarIcon"));
        session->setIsRecording(false);
        QCOMPARE(item->statusItemSymbol(), QStringLiteral("MenuBarIcon"));
    }

    // The quit question itself: a window titled with the product's name for the window manager, which
    // draws the whole question (a window manager's title bar cut the name in a box this narrow), with
    // Cancel as the default; only its Quit button quits, Return, Escape and closing keep both programs
    // running.
    void quitQuestion_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("quitsAfter");
        QTest::newRow("Return") << "Return" << 0;
        QTest::newRow("Escape") << "Escape" << 0;
        QTest::newRow("Cancel button") << "Cancel" << 0;
        QTest::newRow("Quit button") << "Quit" << 1;
        QTest::newRow("closed by the window manager") << "close" << 0;
    }
    void quitQuestion() {
        QFETCH(QString, answer);
        QString windowTitle;
        QString focusedItem;
        QQuickItem* title = nullptr;
        QString titleText;
        bool titleWhole = false;
        bool stuck = false;
        const int quitsAsked = askAndAnswer(
            [&](QQuickView& question) {
                windowTitle = question.title();
                focusedItem =
                    question.activeFocusItem() ? question.activeFocusItem()->objectName() : QString();
                title = TestSupport::findItem(question.rootObject(), QStringLiteral("quitTitle"));
                titleText = title ? title->property("text").toString() : QString();
                titleWhole = title && !title->property("truncated").toBool() &&
                             title->property("lineCount").toInt() == 1;
                if (answer == QLatin1String("Return"))
                    TestSupport::sendKey(question, Qt::Key_Return);
                else if (answer == QLatin1String("Escape"))
                    TestSupport::sendKey(question, Qt::Key_Escape);
                else if (answer == QLatin1String("close"))
                    question.close();
                else
                    QMetaObject::invokeMethod(
                        TestSupport::findItem(question.rootObject(), answer == QLatin1String("Quit")
                                                                         ? QStringLiteral("quitConfirm")
                                                                         : QStringLiteral("quitCancel")),
                        "clicked");
            },
            stuck);
        QVERIFY(!stuck);
        QTEST(quitsAsked, "quitsAfter");
        QCOMPARE(windowTitle, OrvoKeyboard::AppConfig::productName());
        QCOMPARE(focusedItem, QStringLiteral("quitCancel"));
        QCOMPARE(titleText,
                 TessimarCore::LocalizedStrings::localized(QStringLiteral("popover.quit.alert.title")));
        QVERIFY(titleWhole);
        QVERIFY(!questionShown());
    }

    // The question is drawn in the design system's colours of the scheme the main window shows: the one
    // chosen in the main program, else the desktop's.
    void quitQuestionFollowsTheScheme_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("desktopDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark chosen on a light desktop") << "dark" << false << true;
        QTest::newRow("light chosen on a dark desktop") << "light" << true << false;
        QTest::newRow("the system's on a dark desktop") << "system" << true << true;
        QTest::newRow("nothing chosen on a light desktop") << "" << false << false;
    }
    void quitQuestionFollowsTheScheme() {
        QFETCH(QString, chosen);
        QFETCH(bool, desktopDark);
        QFETCH(bool, dark);
        const auto restore = qScopeGuard(&restoreAppearance);
        storeAppearance(chosen, desktopDark);
        QColor background;
        QRgb titleColour = 0;
        QRgb quitColour = 0;
        bool darkShown = !dark;
        bool stuck = false;
        askAndAnswer(
            [&](QQuickView& question) {
                darkShown = CommonUI::Tokens::shared().isDark();
                const QImage frame = question.grabWindow();
                background = TestSupport::colourAt(frame, question.rootObject(), QPointF(6, 6));
                titleColour = TestSupport::findItem(question.rootObject(), QStringLiteral("quitTitle"))
                                  ->property("color")
                                  .value<QColor>()
                                  .rgba();
                quitColour = TestSupport::findItem(question.rootObject(), QStringLiteral("quitConfirm"))
                                 ->property("contentItem")
                                 .value<QQuickItem*>()
                                 ->property("color")
                                 .value<QColor>()
                                 .rgba();
                TestSupport::captureWindow(question, QStringLiteral("Helper-quit-question"));
                TestSupport::sendKey(question, Qt::Key_Escape);
            },
            stuck);
        QVERIFY(!stuck);
        QCOMPARE(darkShown, dark);
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        QVERIFY2(TestSupport::isCloseTo(background, tokens.cardBackground()), qPrintable(background.name()));
        QCOMPARE(titleColour, tokens.textPrimary().rgba());
        QCOMPARE(quitColour, tokens.statusError().rgba());
    }

    // The popover too shows the main window's scheme, chosen in the main program or the desktop's, in
    // the design system's colours; it is read again at each showing.
    void popoverFollowsTheScheme_data() { quitQuestionFollowsTheScheme_data(); }
    void popoverFollowsTheScheme() {
        QFETCH(QString, chosen);
        QFETCH(bool, desktopDark);
        QFETCH(bool, dark);
        const auto restore = qScopeGuard(&restoreAppearance);
        storeAppearance(chosen, desktopDark);
        item->showPopover();
        QTRY_VERIFY_WITH_TIMEOUT(popover()->isExposed(), 20000);
        QCOMPARE(CommonUI::Tokens::shared().isDark(), dark);
        const QImage frame = popover()->grabWindow();
        const QColor background = TestSupport::colourAt(frame, popover()->rootObject(), QPointF(6, 6));
        QVERIFY2(TestSupport::isCloseTo(background, CommonUI::Tokens::shared().cardBackground()),
                 qPrintable(background.name()));
        QVERIFY(TestSupport::captureWindow(*popover(), QStringLiteral("Helper-popover")));
        item->content()->requestQuit();
        QVERIFY(TestSupport::captureWindow(*popover(), QStringLiteral("Helper-popover-quit")));
        item->closePopover();
        QTRY_VERIFY_WITH_TIMEOUT(!popover()->isExposed(), 20000);
    }

    // The status item's icon is drawn in the text colour of the desktop's scheme, where the panel shows
    // it, whatever the user chose for the programs' windows, and again when the desktop's scheme changes.
    void iconFollowsTheDesktopsScheme_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("desktopDark");
        QTest::newRow("a light desktop, dark chosen") << "dark" << false;
        QTest::newRow("a dark desktop, light chosen") << "light" << true;
    }
    void iconFollowsTheDesktopsScheme() {
        QFETCH(QString, chosen);
        QFETCH(bool, desktopDark);
        const auto restore = qScopeGuard(&restoreAppearance);
        storeAppearance(chosen, desktopDark);
        // The question applies the chosen scheme to the program's palette.
        item->showPopover();
        item->closePopover();
        const QColor ink =
            CommonSettings::ThemeModes::palette(desktopDark ? CommonSettings::ColorScheme::dark
                                                            : CommonSettings::ColorScheme::light)
                .color(QPalette::WindowText);
        const QImage icon = item->statusItem()->icon().pixmap(22, 22).toImage();
        int opaque = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                const QColor pixel = icon.pixelColor(x, y);
                if (pixel.alpha() < 255)
                    continue;
                ++opaque;
                QVERIFY2(TestSupport::isCloseTo(pixel, ink, 0), qPrintable(pixel.name()));
            }
        QVERIFY(opaque > 0);
    }
};

// The popover is an X11 window of this program, on a display of its own with a window manager.
int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_MenuBarStatusItem, QApplication>(argc, argv, programDisplay);
}

#include "tst_MenuBarStatusItem.moc"
