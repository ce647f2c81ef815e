import QtQuick
import CommonUI

// One key cap of the shortcut hints: a small raised key whose fill, rim and shadow follow the
// appearance.
Item {
    id: cap
    property string label

    readonly property bool light: !Tokens.dark
    readonly property real radius: 5

    implicitWidth: text.implicitWidth + 16
    implicitHeight: text.implicitHeight + 6

    // The shadow, half a point down.
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 0.5
        anchors.bottomMargin: -0.5
        radius: cap.radius
        color: Qt.rgba(0, 0, 0, cap.light ? 0.1 : 0.35)
    }
    // The rim, drawn as the outer shape; the fill sits half a point inside it.
    Rectangle {
        anchors.fill: parent
        radius: cap.radius
        gradient: Gradient {
            GradientStop { position: 0; color: cap.light ? Qt.rgba(1, 1, 1, 0.9) : Qt.rgba(1, 1, 1, 0.12) }
            GradientStop { position: 1; color: cap.light ? Qt.rgba(0, 0, 0, 0.08) : Qt.rgba(0, 0, 0, 0.3) }
        }
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 0.5
        radius: cap.radius - 0.5
        gradient: Gradient {
            GradientStop { position: 0; color: cap.light ? Qt.rgba(0.97, 0.97, 0.97, 1) : Qt.rgba(0.22, 0.22, 0.22, 1) }
            GradientStop { position: 1; color: cap.light ? Qt.rgba(0.91, 0.91, 0.91, 1) : Qt.rgba(0.16, 0.16, 0.16, 1) }
        }
    }
    Text {
        id: text
        objectName: "keyCapLabel"
        anchors.centerIn: parent
        text: cap.label
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Qt.rgba(Tokens.textPrimary.r, Tokens.textPrimary.g, Tokens.textPrimary.b, cap.light ? 0.65 : 0.75)
    }
}
