import QtQuick
import CommonUI

// A round icon button of the pill, 24 points across.
Rectangle {
    id: button

    property string icon
    property bool primary: false
    property bool disabled: false
    signal clicked()

    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    width: 24
    height: 24
    radius: 12
    color: primary ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(0.259, 0.259, 0.259, 1)
    opacity: disabled ? 0.5 : 1
    Behavior on opacity { NumberAnimation { duration: 100 } }
    Accessible.role: Accessible.Button

    Symbol {
        anchors.centerIn: parent
        width: 12
        height: 12
        name: button.icon
    }
    TapHandler {
        enabled: !button.disabled
        onTapped: button.clicked()
    }
}
