import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"

// The message that no browser or mail program could be started for a link: a globe or an envelope with
// the title, what the user can do, the address in a box where it can be selected, Copy and Close (Escape
// closes too). Every text and action comes from `viewModel`.
Rectangle {
    id: root
    objectName: "linkOpenFailureView"
    required property var viewModel

    implicitWidth: 440
    implicitHeight: content.implicitHeight + 2 * 24
    color: Tokens.backgroundPrimary
    focus: true
    Keys.onEscapePressed: root.viewModel.close()

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Symbol {
                name: root.viewModel.isMail ? "envelope" : "globe"
                color: Tokens.statusWarning
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                Layout.alignment: Qt.AlignTop
                Accessible.ignored: true
            }
            Label {
                objectName: "linkOpenFailureTitle"
                Layout.fillWidth: true
                text: root.viewModel.title
                color: Tokens.textPrimary
                font.pixelSize: 15
                font.bold: true
                wrapMode: Text.WordWrap
            }
        }

        Label {
            objectName: "linkOpenFailureMessage"
            Layout.fillWidth: true
            text: root.viewModel.message
            color: Tokens.textSecondary
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 4
            implicitHeight: address.implicitHeight + 2 * 10
            radius: 8
            color: Tokens.surfacePanelLight
            border.color: Tokens.separatorColor

            TextEdit {
                id: address
                objectName: "linkOpenFailureAddress"
                anchors.fill: parent
                anchors.margins: 10
                text: root.viewModel.address
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                persistentSelection: false
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                color: Tokens.textPrimary
                selectionColor: Qt.alpha(Tokens.brandPrimary, 0.3)
                selectedTextColor: color
                font.pixelSize: 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 8
            Item { Layout.fillWidth: true }
            PopupButton {
                objectName: "linkOpenFailureCopy"
                text: root.viewModel.copyTitle
                onClicked: root.viewModel.copy()
            }
            PopupButton {
                objectName: "linkOpenFailureClose"
                text: root.viewModel.closeTitle
                highlighted: true
                onClicked: root.viewModel.close()
            }
        }
    }
}
