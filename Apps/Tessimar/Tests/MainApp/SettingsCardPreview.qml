import QtQuick
import QtQuick.Controls

// Shows a settings component the way the settings page does: on a card over the window's background.
// `component` is the component's address and `properties` its required properties.
Pane {
    id: root
    required property url component
    required property var properties

    padding: 12

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: palette.base
        border.color: palette.mid
        border.width: 0.5

        Loader {
            id: loader
            objectName: "previewLoader"
            anchors.fill: parent
            anchors.margins: 8
            Component.onCompleted: setSource(root.component, root.properties)
        }
    }
}
