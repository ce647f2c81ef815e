import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The standard left column of a step: an optional icon, the heading and the body text, then an optional
// action, centred vertically in the column between two flexible spaces (or, when the action takes the
// height, with the action growing to the bottom margin).
ColumnLayout {
    id: root
    property string icon: ""
    property color iconColor: Tokens.brandPrimary
    required property string title
    required property string description
    // One item, which fills the action's area.
    property alias actionContent: actionHolder.data
    // The action grows to fill the column's height.
    property bool actionFillsHeight: false

    spacing: 24

    Item { Layout.fillHeight: !root.actionFillsHeight; Layout.preferredHeight: 0 }
    Symbol {
        objectName: "leftPanelIcon"
        visible: root.icon.length > 0
        name: root.icon
        color: root.iconColor
        Layout.preferredWidth: 28
        Layout.preferredHeight: 28
    }
    Label {
        objectName: "leftPanelTitle"
        Layout.fillWidth: true
        text: root.title
        font.pixelSize: 28
        font.bold: true
        color: Tokens.textPrimary
        wrapMode: Text.WordWrap
    }
    Label {
        objectName: "leftPanelDescription"
        Layout.fillWidth: true
        text: root.description
        font.pixelSize: 16
        color: Tokens.textSecondary
        wrapMode: Text.WordWrap
        lineHeightMode: Text.FixedHeight
        lineHeight: font.pixelSize * 1.2 + 5
    }
    Item {
        id: actionHolder
        objectName: "leftPanelAction"
        visible: children.length > 0
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.fillHeight: root.actionFillsHeight
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
    }
    Item { Layout.fillHeight: !root.actionFillsHeight; Layout.preferredHeight: 0 }
}
