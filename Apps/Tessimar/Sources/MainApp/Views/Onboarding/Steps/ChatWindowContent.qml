import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// A mock chat: one incoming message above a divider and the 60-point practice field the user dictates a
// reply into. `avatar` is the sender's mark: a letter, or a symbol when `avatarSymbol` is set.
ColumnLayout {
    id: root
    required property string senderName
    required property string message
    property string avatarSymbol: ""
    property alias placeholder: field.placeholderText
    property alias minimumLines: field.minimumLines

    spacing: 0
    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        ScrollBar.vertical.policy: ScrollBar.AsNeeded
        RowLayout {
            x: 16
            y: 16
            width: root.width - 32
            spacing: 8
            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: 32
                implicitHeight: 32
                radius: 16
                color: Qt.alpha(Tokens.brandPrimary, 0.3)
                Text {
                    visible: root.avatarSymbol.length === 0
                    anchors.centerIn: parent
                    text: root.senderName.charAt(0)
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: Tokens.brandPrimary
                }
                Symbol {
                    visible: root.avatarSymbol.length > 0
                    anchors.centerIn: parent
                    name: root.avatarSymbol
                    width: 14
                    height: 14
                    color: Tokens.brandPrimary
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: root.senderName
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Tokens.textPrimary
                }
                Text {
                    objectName: "incomingMessage"
                    Layout.fillWidth: true
                    text: root.message
                    font.pixelSize: 14
                    color: Tokens.textPrimary
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Tokens.separatorColor
    }
    ScrollView {
        objectName: "chatInput"
        Layout.fillWidth: true
        Layout.preferredHeight: 60 + 32
        Layout.maximumHeight: 60 + 32
        padding: 16
        PracticeField {
            id: field
        }
    }
}
