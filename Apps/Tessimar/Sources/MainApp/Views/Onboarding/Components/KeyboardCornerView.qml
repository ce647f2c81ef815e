import QtQuick
import CommonUI

// The lower-right corner of a PC keyboard, four rows of drawn keys on a card, in which the trigger key,
// Shift, or both light up while the user holds them. The trigger is Right Ctrl, drawn where a PC keyboard
// has it: the last key of the bottom row, right of the space bar and Alt. The caps read as a PC keyboard's
// do ("Ctrl", "Shift"); Alt never lights.
Item {
    id: root
    property bool isFnKeyPressed: false
    property bool isShiftPressed: false

    implicitWidth: illustration.implicitWidth
    implicitHeight: illustration.implicitHeight

    KeyboardCornerIllustration {
        id: illustration
        isFnPressed: root.isFnKeyPressed
        isShiftPressed: root.isShiftPressed
    }

    component KeyboardCornerIllustration: Rectangle {
        id: card
        property bool isFnPressed: false
        property bool isShiftPressed: false
        // Row by row, left to right: the key's name, its cap's label, its width in points and what lights
        // it. The rows end at one right edge, as on the keyboard, so their left ends step as a real
        // keyboard's rows do.
        readonly property var rows: [
            [{name: "p", label: "P", width: 44}, {name: "bracketLeft", label: "[", width: 44},
             {name: "bracketRight", label: "]", width: 44}, {name: "backslash", label: "\\", width: 69}],
            [{name: "l", label: "L", width: 44}, {name: "semicolon", label: ";", width: 44},
             {name: "apostrophe", label: "'", width: 44}, {name: "enter", label: "Enter", width: 81.5}],
            [{name: "comma", label: ",", width: 44}, {name: "period", label: ".", width: 44},
             {name: "slash", label: "/", width: 44}, {name: "rightShift", label: "Shift", width: 106.5, lit: "shift"}],
            [{name: "space", label: "", width: 131.5}, {name: "rightAlt", label: "Alt", width: 56.5},
             {name: "rightCtrl", label: "Ctrl", width: 56.5, lit: "fn"}]
        ]

        implicitWidth: column.implicitWidth + 48
        implicitHeight: column.implicitHeight + 48
        radius: 10
        color: Tokens.cardBackground

        Column {
            id: column
            x: 24
            y: 24
            spacing: 6
            Repeater {
                model: card.rows
                Row {
                    id: keyRow
                    required property var modelData
                    anchors.right: parent.right
                    spacing: 6
                    Repeater {
                        model: keyRow.modelData
                        IllustrationKey {
                            required property var modelData
                            objectName: "key:" + modelData.name
                            label: modelData.label
                            keyWidth: modelData.width
                            isPressed: modelData.lit === "fn" ? card.isFnPressed
                                     : modelData.lit === "shift" ? card.isShiftPressed : false
                        }
                    }
                }
            }
        }
    }

    component IllustrationKey: Rectangle {
        id: key
        property string label
        property real keyWidth: 44
        property bool isPressed: false

        width: keyWidth
        height: 44
        radius: 6
        // Only the press fades: animating the colours themselves also faded a change of appearance, which
        // left the other scheme's fill and label on the key for a moment.
        property real lit: isPressed ? 1 : 0
        Behavior on lit { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        color: Tokens.mix(Tokens.fillTertiary, Tokens.brandPrimary, lit)
        border.width: 1
        border.color: Tokens.mix(Tokens.separatorColor, Tokens.brandPrimary, lit)

        Text {
            objectName: "keyLabel"
            anchors.centerIn: parent
            text: key.label
            // A word ("Shift") in the smaller size, a letter or a sign in the larger.
            font.pixelSize: key.label.length > 1 ? 13 : 17
            font.weight: Font.Medium
            color: Tokens.mix(Tokens.textSecondary, Qt.rgba(1, 1, 1, 1), key.lit)
        }
    }
}
