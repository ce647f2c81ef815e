import QtQuick
import QtQuick.Controls
import CommonUI

// A button of a dialog or sheet, in the window's colours. Qt 6.4 does not hand the palette of the window
// on to the controls of a popup: a plain button in a dialog has the style's light colours in the dark
// scheme, and a change of scheme never reaches it. This one binds the roles its style draws with to the
// window's palette (read from the window's overlay, which follows it), so it follows every change.
// `destructive` makes its text red.
Button {
    id: control
    property bool destructive: false
    readonly property var windowPalette: Overlay.overlay ? Overlay.overlay.palette : null

    palette.button: windowPalette ? windowPalette.button : undefined
    palette.window: windowPalette ? windowPalette.window : undefined
    palette.highlight: windowPalette ? windowPalette.highlight : undefined
    palette.highlightedText: windowPalette ? windowPalette.highlightedText : undefined
    palette.buttonText: control.destructive ? Tokens.statusError
                                            : windowPalette ? windowPalette.buttonText : undefined
    palette.disabled.buttonText: windowPalette ? windowPalette.disabled.buttonText : undefined
}
