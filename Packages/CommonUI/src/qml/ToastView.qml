import QtQuick
import QtQuick.Layouts
import CommonUI

// The toast's card: the type's symbol in its colour and the message, across the whole width it is given
// less 16 on each side.
Item {
    id: root
    property int type: ToastPresenter.Success
    property string message
    readonly property var symbols: ["checkmark.circle.fill", "xmark.circle.fill", "exclamationmark.triangle.fill",
                                    "info.circle.fill"]
    readonly property var colors: [Tokens.statusSuccess, Tokens.statusError, Tokens.statusWarning, Tokens.statusInfo]

    implicitHeight: card.implicitHeight

    AppShadowEffect {
        anchors.fill: card
        target: card
        style: AppShadow.medium
    }
    Rectangle {
        id: card
        objectName: "toastCardSurface"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        implicitHeight: row.implicitHeight + 32
        radius: CornerRadius.medium
        color: Tokens.cardBackground

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8
            Symbol {
                objectName: "toastSymbol"
                name: root.symbols[root.type]
                color: root.colors[root.type]
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            Text {
                objectName: "toastMessage"
                Layout.fillWidth: true
                text: root.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Tokens.textPrimary
            }
        }
    }
}
