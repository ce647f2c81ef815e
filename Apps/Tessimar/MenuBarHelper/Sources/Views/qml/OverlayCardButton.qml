import QtQuick
import CommonUI

// A card's action button: an optional symbol and a title, 34 high, at least 78 wide.
Rectangle {
    id: button
    property string icon
    property string title
    signal clicked()
    height: 34
    width: Math.max(78, content.implicitWidth + 24)
    radius: 8
    color: Qt.rgba(1, 1, 1, 0.16)
    Accessible.role: Accessible.Button
    Accessible.name: title
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        Symbol {
            visible: button.icon !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: 13
            height: 13
            name: button.icon
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.title
            color: "white"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
    TapHandler { onTapped: button.clicked() }
}
