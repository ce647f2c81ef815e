import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"

// An alert of the settings page, shown while `shown` (a flag of the page's model) holds: a title, a
// message, the cancel-role button and, when `confirmText` is set, the confirming one. Escape and the
// cancel button report `dismissed`, which clears the flag.
Dialog {
    id: root
    required property bool shown
    property string message: ""
    property string cancelText: ""
    property string confirmText: ""
    property bool destructive: true

    signal confirmed()
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 380
    padding: 20
    closePolicy: Popup.CloseOnEscape

    function sync() {
        if (shown)
            open()
        else
            close()
    }
    onShownChanged: sync()
    Component.onCompleted: Qt.callLater(sync)
    // Closed by Escape while the model still shows it.
    onClosed: if (shown) dismissed()

    background: Rectangle {
        radius: CornerRadius.sheet
        color: Tokens.cardBackground
        border.color: Tokens.separator
    }
    header: Text {
        objectName: "alertTitle"
        text: root.title
        padding: 20
        bottomPadding: 0
        font.pixelSize: 15
        font.bold: true
        color: Tokens.textPrimary
        wrapMode: Text.WordWrap
    }
    contentItem: Text {
        objectName: "alertMessage"
        text: root.message
        visible: text !== ""
        font.pixelSize: 13
        color: Tokens.textSecondary
        wrapMode: Text.WordWrap
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        PopupButton {
            objectName: "alertCancel"
            text: root.cancelText
            leftPadding: 14
            rightPadding: 14
            Layout.bottomMargin: 16
            Layout.rightMargin: root.confirmText === "" ? 20 : 0
            onClicked: root.dismissed()
        }
        PopupButton {
            objectName: "alertConfirm"
            visible: root.confirmText !== ""
            text: root.confirmText
            leftPadding: 14
            rightPadding: 14
            highlighted: !root.destructive
            destructive: root.destructive
            Layout.bottomMargin: 16
            Layout.rightMargin: 20
            onClicked: root.confirmed()
        }
    }
}
