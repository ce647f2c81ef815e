import QtQuick
import CommonUI

// A page with one toast over its content.
Rectangle {
    width: 480
    height: 320
    color: Tokens.backgroundPrimary
    property alias toast: toast

    Text {
        anchors.centerIn: parent
        text: "Page content"
        color: Tokens.textSecondary
    }
    Toast {
        id: toast
        objectName: "toast"
        duration: 3600
    }
}
