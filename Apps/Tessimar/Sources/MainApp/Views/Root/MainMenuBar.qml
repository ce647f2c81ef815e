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
}
