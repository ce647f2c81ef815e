import QtQuick
import CommonUI

// The copy button of the clipboard and voice-edit cards; its state lives in a fresh C++ button per card.
Rectangle {
    id: root
    objectName: "copyButton"
    readonly property QtObject model: overlay.newCopyButton()
    height: 34
    width: Math.max(78, content.implicitWidth + 24)
    radius: 8
    color: Qt.rgba(1, 1, 1, root.model.isHovering && !root.model.isCopied ? 0.22 : 0.16)
    Behavior on color { ColorAnimation { duration: 200 } }
    Accessible.role: Accessible.Button
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        opacity: root.model.isCopied ? 0.68 : 1
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            width: 13
            height: 13
            name: root.model.isCopied ? "checkmark" : "doc.on.doc"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: overlay.text(root.model.isCopied ? "overlay.clipboard.copied" : "overlay.clipboard.copy")
            color: "white"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
    HoverHandler { onHoveredChanged: root.model.isHovering = hovered }
    TapHandler { onTapped: root.model.press() }
}
