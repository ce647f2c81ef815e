#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>

#include <Views/MenuBarActions.h>
#include <Views/StatusMenuEntry.h>
#include <memory>

class QMenu;
class QQuickView;

namespace OrvoKeyboardHelper {

class MenuBarContentViewModel;
class PointerPressSource;
class PopoverSession;

// The helper's permanent presence: a status item (a StatusNotifierItem where the desktop runs a watcher,
// else an XEmbed tray icon) whose icon follows the recording state, a menu built anew at each opening, and
// a popover, a frameless Qt Quick window near the item (near the pointer while the item's place is
// unknown) holding the popover content. The context request opens the menu (closing the popover first);
// any other activation toggles the popover. While the popover shows, a pointer press elsewhere on the
// display or Escape in the popover closes it. Main thread; needs a QApplication.
class MenuBarStatusItem : public QObject {
    Q_OBJECT

public:
    // `pointerPresses` tells of pointer presses anywhere on the display; the start-up hands in the
    // desktop's own.
    MenuBarStatusItem(PopoverSession& session, MenuBarActions actions, PointerPressSource& pointerPresses,
                      QObject* parent = nullptr);
    ~MenuBarStatusItem() override;

    // Called once by the start-up.
    void setupStatusItem();
    // Builds the popover; the first showPopover() does it when nobody did before. A second call does
    // nothing.
    void setupPopover();

    void statusItemActivated(QSystemTrayIcon::ActivationReason reason);
    // Runs a menu entry's command, given as its raw value; nothing for an unknown one.
    void performStatusMenuCommand(const QString& rawCommand);
    // Asks, and quits through the termination path only when the answer is to quit.
    void confirmStatusMenuQuit();

    void showPopover();
    void closePopover();
    void togglePopover();
    bool isPopoverShown() const;

    void updateStatusItemIcon(bool isRecording);

    // The menu's entries now: the update entry reads the main program's update record.
    QList<StatusMenuEntry> statusMenuEntries() const;

    QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    QMenu* statusMenu() const { return m_menu.get(); }
    QQuickView* popover() const { return m_popover.get(); }
    MenuBarContentViewModel* content() const { return m_content; }
    // The symbol the icon shows now.
    QString statusItemSymbol() const { return m_statusItemSymbol; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildStatusMenu();
    void removeEventMonitors();
    void pointerPressed(QPoint globalPosition, int button);
    QPoint popoverPosition(QSize size) const;

    QPointer<PopoverSession> m_session;
    MenuBarActions m_actions;
    QPointer<PointerPressSource> m_pointerPresses;
    // The item refers to the menu, so it is declared after it and goes first.
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<QQuickView> m_popover;
    MenuBarContentViewModel* m_content = nullptr;
    QString m_statusItemSymbol;
    // The "MenuBarIcon" asset as a template image; null when it could not be loaded.
    QIcon m_menuBarIcon;
    bool m_globalEventMonitor = false;
    bool m_localEventMonitor = false;
    // The last pointer press closed the popover: the activation that follows it comes from the same click
    // on the item and must not show the popover again.
    bool m_lastPressClosedPopover = false;
};

} // namespace OrvoKeyboardHelper
