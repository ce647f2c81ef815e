import QtQuick
import QtQuick.Controls
import CommonUI

// The onboarding's call to action: white text on the accent colour, grey and inert while not enabled.
AbstractButton {
    id: root
    required property string title
    property bool isEnabled: true

    enabled: isEnabled
    // The drawn title is the content item's; screen readers read it from here.
    Accessible.name: title
    hoverEnabled: true
    implicitWidth: 220
    implicitHeight: 44
    opacity: isEnabled && hovered ? 0.85 : 1
    Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }

    contentItem: Text {
        text: root.title
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        objectName: "primaryButtonBackground"
        radius: 12
        color: root.isEnabled ? Tokens.brandPrimary : "gray"
    }
    HoverHandler { cursorShape: root.isEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
}
