import QtQuick
import QtQuick.Layouts
import CommonUI

// A shortcut shown as text where it is not recorded: its display text, or "—" without one.
Item {
    id: root
    property string text: ""

    implicitWidth: 144
    implicitHeight: Math.max(32, label.implicitHeight)
    Layout.preferredWidth: 144

    Text {
        id: label
        objectName: "capsuleText"
        anchors.fill: parent
        leftPadding: 12
        rightPadding: 12
        verticalAlignment: Text.AlignVCenter
        text: root.text
        font.family: "monospace"
        font.pixelSize: 13
        color: Tokens.textSecondary
        elide: Text.ElideRight
    }
}
