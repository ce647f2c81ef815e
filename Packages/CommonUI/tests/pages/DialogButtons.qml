import QtQuick
import CommonUI

// A dialog's buttons on a card: a plain one, a destructive one, a disabled one and the highlighted one;
// `presses` counts the presses of each by name.
Rectangle {
    id: root
    width: 420
    height: 80
    color: Tokens.cardBackground
    property var presses: ({})

    function pressed(name) {
        const counts = Object.assign({}, presses)
        counts[name] = (counts[name] || 0) + 1
        presses = counts
    }

    Row {
        anchors.centerIn: parent
        spacing: 8
        DialogButton {
            objectName: "plain"
            text: "Cancel"
            onClicked: root.pressed(objectName)
        }
        DialogButton {
            objectName: "destructive"
            text: "Delete All"
            destructive: true
            onClicked: root.pressed(objectName)
        }
        DialogButton {
            objectName: "disabled"
            text: "Later"
            enabled: false
            onClicked: root.pressed(objectName)
        }
        DialogButton {
            objectName: "highlighted"
            text: "Update"
            highlighted: true
            onClicked: root.pressed(objectName)
        }
    }
}
