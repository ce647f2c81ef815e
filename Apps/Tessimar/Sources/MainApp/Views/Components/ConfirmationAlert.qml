import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// A confirmation over a page: its title and message on a card of the design system, a cancel button and
// the confirming one, red when it destroys something. `confirmed` and `cancelled` report the choice;
// Escape cancels. Its items are named `namePrefix` followed by "Title", "Message", "Cancel" and "Confirm".
Dialog {
    id: root
    property string titleText
    property string messageText
    property string confirmText
    property string cancelText
    property bool destructive: true
    property string namePrefix
    signal confirmed()
    signal cancelled()

    // The name a screen reader gives the dialog; the card shows the title itself.
    title: root.titleText
    header: null
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 400
    modal: true
    padding: 24
    closePolicy: Popup.CloseOnEscape
    onRejected: root.cancelled()
    background: Rectangle {
        radius: CornerRadius.sheet
        color: Tokens.cardBackground
        border.color: Tokens.separatorColor
    }

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            objectName: root.namePrefix + "Title"
            Layout.fillWidth: true
            text: root.titleText
            color: Tokens.textPrimary
            font.pixelSize: 15
            font.bold: true
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: root.namePrefix + "Message"
            Layout.fillWidth: true
            text: root.messageText
            color: Tokens.textSecondary
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 8
            spacing: 8
            PopupButton {
                objectName: root.namePrefix + "Cancel"
                text: root.cancelText
                onClicked: root.reject()
            }
            PopupButton {
                objectName: root.namePrefix + "Confirm"
                text: root.confirmText
                highlighted: !root.destructive
                destructive: root.destructive
                onClicked: {
                    root.confirmed()
                    root.close()
                }
            }
        }
    }
}
