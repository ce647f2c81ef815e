import QtQuick
import CommonUI

// Three link buttons in a row, the middle one disabled; `presses` counts the presses of each by name.
Rectangle {
    id: root
    width: 360
    height: 80
    color: Tokens.backgroundPrimary
    property var presses: ({})

    function pressed(name) {
        const counts = Object.assign({}, presses)
        counts[name] = (counts[name] || 0) + 1
        presses = counts
    }

    Row {
        anchors.centerIn: parent
        spacing: 24
        LinkButton {
            objectName: "first"
            text: "Resend code"
            onClicked: root.pressed(objectName)
        }
        LinkButton {
            objectName: "disabled"
            text: "Not now"
            enabled: false
            onClicked: root.pressed(objectName)
        }
        LinkButton {
            objectName: "second"
            text: "Skip"
            color: Tokens.textSecondary
            onClicked: root.pressed(objectName)
        }
    }
}
