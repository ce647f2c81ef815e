import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The help for a code that did not arrive: a modal sheet over the sign-in that Escape and its close
// button close, with the way back to the address step and a support mail written at the click.
Popup {
    id: sheet
    objectName: "codeHelpSheet"
    required property var viewModel

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 460
    modal: true
    focus: true
    padding: 32
    closePolicy: Popup.CloseOnEscape
    onClosed: viewModel.closeCodeHelp()

    background: Rectangle {
        radius: 12
        color: sheet.palette.window
        border.color: Qt.rgba(sheet.palette.mid.r, sheet.palette.mid.g, sheet.palette.mid.b, 0.4)
    }
    Component.onCompleted: if (viewModel.showsCodeHelp) open()

    Connections {
        target: sheet.viewModel
        function onShowsCodeHelpChanged() {
            if (sheet.viewModel.showsCodeHelp)
                sheet.open()
            else
                sheet.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 24

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: sheet.viewModel.text("login.codeHelp.title")
                font.pixelSize: 20
                font.bold: true
                wrapMode: Text.WordWrap
            }
            ToolButton {
                objectName: "codeHelpClose"
                text: "\u2715"
                Accessible.name: sheet.viewModel.text("login.codeHelp.close")
                onClicked: sheet.close()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 16
            TextEdit {
                objectName: "codeHelpAddress"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: sheet.viewModel.text("login.codeHelp.check") + " " + sheet.viewModel.email
                font.pixelSize: 14
                font.bold: true
                color: sheet.palette.windowText
            }
            Label {
                Layout.fillWidth: true
                text: sheet.viewModel.text("login.codeHelp.addressHint")
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                text: sheet.viewModel.text("login.codeHelp.foldersHint")
                wrapMode: Text.WordWrap
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "codeHelpChangeEmail"
                text: sheet.viewModel.text("login.codeHelp.changeEmail")
                onClicked: sheet.viewModel.changeEmailFromCodeHelp()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "codeHelpContactSupport"
                Accessible.name: "login.codeHelp.contactSupport"
                text: sheet.viewModel.text("login.error.contactSupport")
                onClicked: sheet.viewModel.contactSupportAboutMissingCode()
            }
        }
    }
}
