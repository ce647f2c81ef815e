import QtQuick
import QtQuick.Controls
import CommonUI

// A menu in the design system's colours of the scheme shown: a popup keeps the palette it was made with,
// so the roles its style draws the menu and its items with are bound to the tokens, and follow every
// change of scheme.
Menu {
    palette.base: Tokens.cardBackground
    palette.window: Tokens.cardBackground
    palette.text: Tokens.textPrimary
    palette.windowText: Tokens.textPrimary
    palette.buttonText: Tokens.textPrimary
    palette.highlight: Tokens.brandPrimary
    palette.highlightedText: "white"
    palette.disabled.text: Tokens.textTertiary
    palette.disabled.windowText: Tokens.textTertiary

    delegate: SchemeMenuItem {}
}
