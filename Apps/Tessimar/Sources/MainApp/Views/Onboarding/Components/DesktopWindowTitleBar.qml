import QtQuick
import QtQuick.Layouts
import CommonUI

// The title bar of a drawn desktop window: the window's symbol and title centred, and at the right end the
// minimise, maximise and close buttons as a Linux desktop draws them, plain grey marks on the bar.
Rectangle {
    id: bar
    property string symbol
    property string title
    property real horizontalPadding: 12
    property real verticalPadding: 8

    implicitHeight: Math.max(titleRow.implicitHeight, buttons.implicitHeight) + 2 * verticalPadding
    color: Qt.alpha(Tokens.fillTertiary, 0.8)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.horizontalPadding
        anchors.rightMargin: bar.horizontalPadding
        spacing: 0
        // As wide as the buttons, so the title stays centred.
        Item { implicitWidth: buttons.implicitWidth }
        Item { Layout.fillWidth: true }
        Row {
            id: titleRow
            objectName: "windowTitleRow"
            spacing: 6
            Symbol {
                visible: bar.symbol !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: bar.symbol
                width: 14
                height: 12
                color: Tokens.textSecondary
            }
            Text {
                objectName: "windowTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: bar.title
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Tokens.textSecondary
            }
        }
        Item { Layout.fillWidth: true }
        Row {
            id: buttons
            objectName: "windowButtons"
            spacing: 14
            // Minimise.
            Item {
                width: 10
                height: 10
                Rectangle {
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 1
                    width: parent.width
                    height: 1.5
                    color: Tokens.textTertiary
                }
            }
            // Maximise.
            Rectangle {
                width: 10
                height: 10
                color: "transparent"
                border.width: 1.5
                border.color: Tokens.textTertiary
            }
            // Close.
            Symbol {
                name: "xmark"
                width: 10
                height: 10
                color: Tokens.textTertiary
            }
        }
    }
}
