import QtQuick
import QtQuick.Layouts
import CommonUI

// The label of every button and link placed as a settings row's control: a symbol and a text on a small
// rounded pill. The destructive form is red and shows a small progress indicator in place of the symbol
// while `busy`.
Rectangle {
    id: root
    property string symbol: ""
    property string text: ""
    property bool destructive: false
    property bool busy: false
    readonly property color foreground: destructive ? Tokens.statusError : Tokens.textPrimary

    implicitWidth: content.implicitWidth + 28
    implicitHeight: content.implicitHeight + 16
    radius: 6
    color: Tokens.groupedBackground
    border.width: 1
    border.color: destructive ? Qt.alpha(Tokens.statusError, 0.3) : Tokens.separator

    RowLayout {
        id: content
        anchors.centerIn: parent
        spacing: 6
        // A small spinner: a dot running round a faint ring.
        Item {
            objectName: "pillProgress"
            visible: root.busy
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: Qt.alpha(root.foreground, 0.25)
            }
            Item {
                anchors.fill: parent
                Rectangle {
                    x: parent.width / 2 - 2
                    width: 4
                    height: 4
                    radius: 2
                    color: root.foreground
                }
                RotationAnimator on rotation {
                    running: root.busy
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                }
            }
        }
        Symbol {
            visible: root.symbol !== "" && !root.destructive
            name: root.symbol
            color: root.foreground
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
        }
        Text {
            objectName: "pillText"
            text: root.text
            font.pixelSize: 13
            color: root.foreground
        }
    }
}
