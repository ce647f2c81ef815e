import QtQuick
import QtQuick.Controls
import CommonUI

// One icon button of a history row: its symbol in a 28-point square (a progress indicator while busy),
// the playback button on a tinted circle while the row's recording is the player's.
AbstractButton {
    id: root
    required property var entry
    property bool onTintedCircle: false
    objectName: "rowAction-" + entry.action

    implicitWidth: 28
    implicitHeight: 28
    padding: 0
    enabled: entry.enabled
    Accessible.name: entry.accessibleName
    ToolTip.visible: hovered && entry.title.length > 0
    ToolTip.text: entry.title
    ToolTip.delay: 600

    contentItem: Item {
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            visible: root.onTintedCircle
            color: Qt.rgba(Tokens.textPrimary.r, Tokens.textPrimary.g, Tokens.textPrimary.b, Tokens.dark ? 0.18 : 0.1)
        }
        HistoryProgress {
            objectName: "rowActionProgress"
            anchors.centerIn: parent
            width: 16
            height: 16
            visible: root.entry.busy
            color: Tokens.textSecondary
        }
        Symbol {
            objectName: "rowActionSymbol"
            anchors.centerIn: parent
            width: root.entry.action === "play" ? 12 : 13
            height: width
            visible: !root.entry.busy
            name: root.entry.symbol
            color: root.entry.tint === "green" ? Tokens.statusSuccess
                 : root.entry.tint === "primary" ? Tokens.textPrimary : Tokens.textSecondary
        }
    }
}
