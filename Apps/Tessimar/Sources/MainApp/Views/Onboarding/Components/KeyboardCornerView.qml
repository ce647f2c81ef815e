import QtQuick
import CommonUI

// The lower-left corner of a keyboard, four rows of drawn keys on a card, in which the trigger key, Shift,
// or both light up while the user holds them; Control and Option never light. The trigger is Right Ctrl on
// a desktop keyboard, drawn where the bottom row's first key stands and without the globe mark, which
// belongs to another platform's Fn key.
Item {
    id: root
    property bool isFnKeyPressed: false
    property bool isShiftPressed: false
    // The trigger key's label.
    property string fnLabel: "Right Ctrl"

    implicitWidth: illustration.implicitWidth
    implicitHeight: illustration.implicitHeight

    KeyboardCornerIllustration {
        id: illustration
        isFnPressed: root.isFnKeyPressed
        isShiftPressed: root.isShiftPressed
        isControlOptionPressed: false
        fnLabel: root.fnLabel
    }

    component KeyboardCornerIllustration: Rectangle {
        id: card
        property bool isFnPressed: false
        property bool isShiftPressed: false
        property bool isControlOptionPressed: false
        property string fnLabel
        // Row by row, left to right: the label, the width in points and what lights the key.
        readonly property var rows: [
            [{label: "\u21E5", width: 69}, {label: "Q", width: 44}, {label: "W", width: 44}],
            [{label: "\u21EA", width: 81.5}, {label: "A", width: 44}, {label: "S", width: 44}],
            [{label: "\u21E7", width: 106.5, lit: "shift"}, {label: "Z", width: 44}, {label: "X", width: 44}],
            [{label: fnLabel, width: 44, lit: "fn"}, {label: "\u2303", width: 44, lit: "controlOption"},
             {label: "\u2325", width: 44, lit: "controlOption"}, {label: "\u2318", width: 56.5}]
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
                    spacing: 6
                    Repeater {
                        model: keyRow.modelData
                        IllustrationKey {
                            required property var modelData
                            objectName: "key:" + modelData.label
                            label: modelData.label
                            keyWidth: modelData.width
                            isPressed: modelData.lit === "fn" ? card.isFnPressed
                                     : modelData.lit === "shift" ? card.isShiftPressed
                                     : modelData.lit === "controlOption" ? card.isControlOptionPressed : false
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
            width: key.width - 4
            text: key.label
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            // A word label ("Right Ctrl") takes two small lines; a symbol or a letter one large one.
            font.pixelSize: key.label.length > 2 ? 11 : 17
            font.weight: Font.Medium
            color: Tokens.mix(Tokens.textSecondary, Qt.rgba(1, 1, 1, 1), key.lit)
        }
    }
}
