import QtQuick
import QtQuick.Controls

// Stock controls as pages use them: built with the page, and one built later, as a tab is.
Rectangle {
    width: 320
    height: 200
    color: palette.window

    function buildLater() {
        later.active = true;
    }

    Column {
        anchors.centerIn: parent
        spacing: 8
        Button {
            objectName: "button"
            text: "Button"
        }
        ComboBox {
            objectName: "comboBox"
            model: ["First", "Second"]
            // Not the style's arrow image: the software scene graph keeps its texture past the end of the
            // program.
            indicator: Item {}
        }
        Loader {
            id: later
            active: false
            sourceComponent: Button {
                objectName: "laterButton"
                text: "Later"
            }
        }
    }
}
