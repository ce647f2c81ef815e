import QtQuick
import QtQuick.Controls
import CommonUI

// An entry of a SchemeMenu: a menu's entries keep the palette they were made with too, so the roles the
// style draws them with are bound to the tokens. Without the style's submenu arrow and check mark, images
// the software renderer keeps past the end of the program: these menus have neither submenus nor entries
// to check.
MenuItem {
    palette.text: Tokens.textPrimary
    palette.windowText: Tokens.textPrimary
    palette.highlight: Tokens.brandPrimary
    palette.highlightedText: "white"
    palette.disabled.text: Tokens.textTertiary
    palette.disabled.windowText: Tokens.textTertiary
    arrow: null
    indicator: null
}
