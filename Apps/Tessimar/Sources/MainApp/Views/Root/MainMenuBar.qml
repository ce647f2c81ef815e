import QtQuick
import QtQuick.Controls
import CommonUI

// The main window's menu bar in the design system's colours of the scheme shown: the window's palette
// does not reach a menu bar, so the roles its style draws with are bound to the tokens.
MenuBar {
    palette.window: Tokens.backgroundPrimary
    palette.text: Tokens.textPrimary
    palette.windowText: Tokens.textPrimary
    palette.highlight: Tokens.brandPrimary
    palette.highlightedText: "white"

    // Escape closes an open menu here rather than in the menu: a menu that closes while the pointer rests
    // on its title leaves the bar in its open-menu state (it takes the pointer for a click on the title,
    // which ends that state itself), so the title stayed highlighted after the pointer left and the next
    // title hovered opened its menu. The title's trigger ends that state; the focus stays where the menu
    // gave it back.
    delegate: MenuBarItem {
        id: title
        Binding {
            target: title.menu
            property: "closePolicy"
            value: Popup.CloseOnPressOutside
        }
        Shortcut {
            sequences: [StandardKey.Cancel]
            enabled: title.menu !== null && title.menu.opened
            onActivated: {
                title.menu.close()
                if (!title.highlighted || !title.hovered)
                    return
                const focused = title.Window.activeFocusItem
                title.triggered()
                if (focused)
                    focused.forceActiveFocus()
            }
        }
    }
}
