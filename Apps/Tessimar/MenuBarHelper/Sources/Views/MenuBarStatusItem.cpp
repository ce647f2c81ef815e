#include <AnalyticsKit/AnalyticsQml.h>
#include <CommonAuth/AuthClient.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/AppearanceState.h>
#include <CommonUI/CommonUI.h>
#include <CommonUI/Symbols.h>
#include <CommonUI/SystemColors.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/BusNameOwner.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Support/DesktopSettingsLauncher.h>
#include <Shared/Support/MainProgramAppearance.h>

#include <QAction>
#include <QCursor>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QQmlContext>
#include <QQuickView>
#include <QScreen>
#include <QSvgRenderer>

#include <Services/PointerPressSource.h>
#include <Views/MenuBarContentViewModel.h>
#include <Views/MenuBarStatusItem.h>
#include <Views/PopoverSession.h>
#include <Views/QuitConfirmationWindow.h>

// Q_INIT_RESOURCE declares a function and cannot stand inside a namespace.
static bool initialiseMenuBarResources() {
    Q_INIT_RESOURCE(RecordingOverlayViews);
    return true;
}

namespace OrvoKeyboardHelper {
namespace {

// X11's pointer buttons: the primary and the secondary one.
constexpr int primaryButton = 1;
constexpr int secondaryButton = 3;

const CommonKit::LogCategory& menuBarStatusItemLog() {
    static const CommonKit::LogCategory menuBar{QStringLiteral("MenuBarHelper")};
    return menuBar;
}

// `source` drawn as a template: one mask in the text colour of the desktop's scheme, since the panel does
// not tint it and shows the desktop's scheme, whichever the user chose for the programs' windows.
QIcon templateIcon(const QIcon& source) {
    const QColor ink =
        CommonSettings::ThemeModes::palette(CommonSettings::AppearanceState::shared().desktopScheme())
            .color(QPalette::WindowText);
    QIcon icon;
    for (const int side : {16, 22, 32, 44}) {
        QPixmap pixmap = source.pixmap(side, side);
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), ink);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The menu, where the tray leaves it to the program to draw, in the program's palette with a disabled
// entry written in the scheme's faint text: the palette gives its disabled group the enabled text colour,
// and an entry that takes no click would look like one that fails.
QPalette statusMenuPalette() {
    QPalette palette = QGuiApplication::palette();
    const QColor faint = CommonUI::SystemColors::resolve(CommonUI::SystemColor::tertiaryLabel,
                                                         CommonSettings::AppearanceState::shared().scheme());
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, faint);
    return palette;
}

QIcon symbolIcon(const QString& name) {
    const std::optional<QUrl> url = CommonUI::Symbols::url(name);
    return url ? templateIcon(QIcon(QLatin1Char(':') + url->path())) : QIcon();
}

// The "MenuBarIcon" asset: the installation's symbolic icon in the desktop's theme, else the copy the
// program carries.
QIcon menuBarIcon() {
    const QIcon themed = QIcon::fromTheme(OrvoKeyboard::AppConfig::mainAppBundleId() +
                                          QStringLiteral(".MenuBarIcon-symbolic"));
    return templateIcon(themed.isNull() ? QIcon(QStringLiteral(":/OrvoKeyboardHelper/MenuBarIcon.svg"))
                                        : themed);
}

MenuBarActions withDefaults(MenuBarActions actions, PopoverSession& session) {
    if (!actions.openMainApp)
        actions.openMainApp = [session = QPointer<PopoverSession>(&session)](
                                  const OrvoKeyboard::MainAppLaunchCommand& command) {
            if (session)
                session->openMainApp(command);
        };
    if (!actions.copyLastSuccessfulTranscription)
        actions.copyLastSuccessfulTranscription = [session = QPointer<PopoverSession>(&session)] {
            return session && session->copyLastSuccessfulTranscription();
        };
    if (!actions.openSoundSettings)
        actions.openSoundSettings = [] {
            OrvoKeyboard::DesktopSettingsLauncher::open(OrvoKeyboard::SettingsPane::microphone);
        };
    if (!actions.refreshPlatformToken)
        actions.refreshPlatformToken = [] {
            CommonKit::launch(qApp, [](CommonKit::CancellationToken) -> QCoro::Task<> {
                co_await CommonAuth::AuthClient::shared().refreshPlatformTokenIfNeeded();
            });
        };
    if (!actions.confirmQuit)
        actions.confirmQuit = [] { return QuitConfirmationWindow().ask(); };
    if (!actions.applyAppearance)
        actions.applyAppearance = [] {
            CommonSettings::AppearanceState::shared().setPreference(
                OrvoKeyboard::MainProgramAppearance::preference());
        };
    if (!actions.mainAppProcessIdentifier)
        actions.mainAppProcessIdentifier = []() -> std::optional<qint32> {
            QDBusConnection bus = QDBusConnection::sessionBus();
            const auto pid = OrvoKeyboard::BusNameOwner::otherProcess(
                bus, OrvoKeyboard::InterProcessChannel::busName(
                         OrvoKeyboard::InterProcessChannel::Role::mainApplication));
            return pid ? std::optional<qint32>(qint32(*pid)) : std::nullopt;
        };
    if (!actions.now)
        actions.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!actions.sleep)
        actions.sleep = &CommonKit::sleepFor;
    return actions;
}

} // namespace

MenuBarStatusItem::MenuBarStatusItem(PopoverSession& session, MenuBarActions actions,
                                     PointerPressSource& pointerPresses, QObject* parent)
    : QObject(parent)
    , m_session(&session)
    , m_actions(withDefaults(std::move(actions), session))
    , m_pointerPresses(&pointerPresses) {}

MenuBarStatusItem::~MenuBarStatusItem() = default;

void MenuBarStatusItem::setupStatusItem() {
    auto& log = CommonKit::LogKit::shared();
    log.info(QStringLiteral("Setting up status item..."), menuBarStatusItemLog());
    [[maybe_unused]] static const bool resources = initialiseMenuBarResources();

    m_menu = std::make_unique<QMenu>();
    // Built at each opening, so it shows the current update state and language.
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        closePopover();
        rebuildStatusMenu();
    });
    m_statusItem = std::make_unique<QSystemTrayIcon>();
    m_statusItem->setToolTip(OrvoKeyboard::AppConfig::productName());
    m_statusItem->setContextMenu(m_menu.get());
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, &MenuBarStatusItem::statusItemActivated);
    m_menuBarIcon = menuBarIcon();
    if (m_menuBarIcon.isNull())
        log.error(QStringLiteral("Failed to load MenuBarIcon, using the symbol fallback"),
                  menuBarStatusItemLog());
    else
        log.info(QStringLiteral("Status icon set successfully"), menuBarStatusItemLog());
    updateStatusItemIcon(m_session && m_session->isRecording());
    rebuildStatusMenu();
    m_statusItem->show();

    if (m_session)
        connect(m_session, &PopoverSession::isRecordingChanged, this,
                [this] { updateStatusItemIcon(m_session && m_session->isRecording()); });
    // The icon is drawn again for the desktop's new scheme.
    connect(&CommonSettings::AppearanceState::shared(),
            &CommonSettings::AppearanceState::desktopSchemeChanged, this, [this] {
                if (!m_menuBarIcon.isNull())
                    m_menuBarIcon = menuBarIcon();
                updateStatusItemIcon(m_session && m_session->isRecording());
            });
}

void MenuBarStatusItem::setupPopover() {
    if (m_popover)
        return;
    [[maybe_unused]] static const bool resources = initialiseMenuBarResources();
    CommonUI::registerQmlModule();
    AnalyticsKit::registerQmlModule();
    m_content = new MenuBarContentViewModel(*m_session, m_actions, this);
    m_popover = std::make_unique<QQuickView>();
    m_popover->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_popover->setResizeMode(QQuickView::SizeViewToRootObject);
    m_popover->setTitle(OrvoKeyboard::AppConfig::productName());
    m_popover->rootContext()->setContextProperty(QStringLiteral("content"), m_content);
    m_popover->setSource(QUrl(QStringLiteral("qrc:/OrvoKeyboardHelper/MenuBarContentView.qml")));
    for (const QQmlError& error : m_popover->errors())
        CommonKit::LogKit::shared().error(error.toString(), menuBarStatusItemLog());
    m_popover->installEventFilter(this);

    if (m_pointerPresses)
        connect(m_pointerPresses, &PointerPressSource::pointerPressed, this,
                &MenuBarStatusItem::pointerPressed);
}

void MenuBarStatusItem::statusItemActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Context) {
        // The platform opens the menu; the popover gives way to it.
        closePopover();
        return;
    }
    if (std::exchange(m_lastPressClosedPopover, false))
        return;
    togglePopover();
}

QList<StatusMenuEntry> MenuBarStatusItem::statusMenuEntries() const {
    const std::optional<qint32> mainApp = m_actions.mainAppProcessIdentifier();
    const auto defaults = OrvoKeyboard::AppConfig::synchronizeSharedDefaults(QStringLiteral("status menu"));
    return StatusMenuEntry::entries(OrvoKeyboard::AppConfig::variant(),
                                    OrvoKeyboard::MenuBarUpdateState::load(defaults, mainApp));
}

void MenuBarStatusItem::rebuildStatusMenu() {
    if (!m_menu)
        return;
    m_menu->setPalette(statusMenuPalette());
    m_menu->clear();
    for (const StatusMenuEntry& entry : statusMenuEntries()) {
        if (entry.kind == StatusMenuEntry::Kind::separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(entry.title);
        action->setEnabled(entry.enabled);
        if (!entry.shortcut.isEmpty())
            action->setShortcut(QKeySequence(entry.shortcut));
        if (entry.kind == StatusMenuEntry::Kind::quit) {
            connect(action, &QAction::triggered, this, &MenuBarStatusItem::confirmStatusMenuQuit);
            continue;
        }
        const QString raw = OrvoKeyboard::MainAppLaunchCommand::rawValue(*entry.command);
        action->setData(raw);
        connect(action, &QAction::triggered, this, [this, raw] { performStatusMenuCommand(raw); });
    }
}

void MenuBarStatusItem::performStatusMenuCommand(const QString& rawCommand) {
    const auto command = OrvoKeyboard::MainAppLaunchCommand::commandFromRawValue(rawCommand);
    if (!command)
        return;
    m_actions.openMainApp(OrvoKeyboard::MainAppLaunchCommand{QUuid::createUuid(), *command,
                                                             QStringLiteral("status_menu"), m_actions.now()});
}

void MenuBarStatusItem::confirmStatusMenuQuit() {
    m_actions.applyAppearance();
    if (m_actions.confirmQuit())
        m_actions.quit();
}

bool MenuBarStatusItem::isPopoverShown() const {
    return m_popover && m_popover->isVisible();
}

void MenuBarStatusItem::togglePopover() {
    if (isPopoverShown())
        closePopover();
    else
        showPopover();
}

void MenuBarStatusItem::showPopover() {
    if (!m_statusItem)
        return;
    // In the scheme of the main window, before the popover's first frame.
    m_actions.applyAppearance();
    // The popover's engine and page are built when the user first opens it: an idle helper keeps none.
    setupPopover();
    if (!m_popover)
        return;
    removeEventMonitors();
    m_lastPressClosedPopover = false;
    m_actions.refreshPlatformToken();
    // The statistics row and the relative time come on screen again.
    m_content->statisticsRowAppeared();
    m_content->refreshTimeAgo();
    const QSize size = m_popover->size().isEmpty() ? m_popover->initialSize() : m_popover->size();
    // Each showing maps a new X window: the window manager may still be at the last one. Closed before it
    // was on screen, that window is mapped by the window manager after our unmap and withdrawn once it
    // reads our close; a map of ours in between finds it mapped and does nothing, or reaches the window
    // manager beside the withdrawal's unmap and is dropped. Either way it would never show again.
    if (!m_popover->isVisible())
        m_popover->destroy();
    m_popover->setPosition(popoverPosition(size));
    m_popover->show();
    m_popover->raise();
    m_popover->requestActivate();
    m_globalEventMonitor = true;
    m_localEventMonitor = true;
}

void MenuBarStatusItem::closePopover() {
    if (m_popover)
        m_popover->hide();
    if (m_content)
        m_content->dismissAlerts();
    removeEventMonitors();
    m_lastPressClosedPopover = false;
}

void MenuBarStatusItem::removeEventMonitors() {
    m_globalEventMonitor = false;
    m_localEventMonitor = false;
}

void MenuBarStatusItem::pointerPressed(QPoint globalPosition, int button) {
    if (button != primaryButton && button != secondaryButton)
        return;
    const bool onItem = m_statusItem && m_statusItem->geometry().contains(globalPosition);
    const bool outside = isPopoverShown() && !m_popover->geometry().contains(globalPosition) && !onItem;
    const bool closes = m_globalEventMonitor && outside;
    if (closes)
        closePopover();
    m_lastPressClosedPopover = closes;
}

bool MenuBarStatusItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_popover.get() && m_localEventMonitor && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        closePopover();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QPoint MenuBarStatusItem::popoverPosition(QSize size) const {
    const QRect item = m_statusItem ? m_statusItem->geometry() : QRect();
    const QPoint anchor = item.isValid() ? item.center() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return anchor;
    const QRect area = screen->availableGeometry();
    // Under an item in the top half of the screen, above one in the bottom half; centred on it.
    const bool below = anchor.y() < area.center().y();
    const int edge = item.isValid() ? (below ? item.bottom() + 1 : item.top()) : anchor.y();
    QPoint origin(anchor.x() - size.width() / 2, below ? edge + 4 : edge - 4 - size.height());
    origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    origin.setY(std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    return origin;
}

void MenuBarStatusItem::updateStatusItemIcon(bool isRecording) {
    if (!m_statusItem)
        return;
    // The asset is the same in both states; the symbols that stand in for it tell them apart.
    if (!m_menuBarIcon.isNull()) {
        m_statusItemSymbol = QStringLiteral("MenuBarIcon");
        m_statusItem->setIcon(m_menuBarIcon);
        return;
    }
    m_statusItemSymbol = isRecording ? QStringLiteral("mic.fill") : QStringLiteral("mic");
    m_statusItem->setIcon(symbolIcon(m_statusItemSymbol));
}

} // namespace OrvoKeyboardHelper
