import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The help for a code that did not arrive: a modal sheet over the sign-in that Escape and its close
// button close, with the way back to the address step and a support mail written at the click.
Dialog {
    id: sheet
    objectName: "codeHelpSheet"
    required property var viewModel
    property color textColor: palette.windowText
    property color surfaceColor: palette.window
    property color accentColor: palette.highlight

    component SheetButton: Button {
        id: button
        font.pixelSize: 13
        padding: 8
        leftPadding: 14
        rightPadding: 14
        contentItem: Label {
            text: button.text
            font: button.font
            color: sheet.accentColor
        }
        background: Rectangle {
            radius: 6
            color: button.down ? Qt.rgba(sheet.accentColor.r, sheet.accentColor.g, sheet.accentColor.b, 0.15)
                               : "transparent"
            border.color: Qt.rgba(sheet.accentColor.r, sheet.accentColor.g, sheet.accentColor.b, 0.6)
        }
    }

    // The name a screen reader gives the sheet, which shows the title itself.
    title: sheet.viewModel.text("login.codeHelp.title")
    header: null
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
        color: sheet.surfaceColor
        border.color: Qt.rgba(sheet.textColor.r, sheet.textColor.g, sheet.textColor.b, 0.15)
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
                color: sheet.textColor
                wrapMode: Text.WordWrap
            }
            ToolButton {
                objectName: "codeHelpClose"
                contentItem: Label {
                    text: "\u2715"
                    color: sheet.textColor
                    horizontalAlignment: Text.AlignHCenter
                }
                background: null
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
                text: sheet.viewModel.codeHelpAddressLine
                font.pixelSize: 14
                font.bold: true
                color: sheet.textColor
            }
            Label {
                Layout.fillWidth: true
                text: sheet.viewModel.text("login.codeHelp.addressHint")
                color: sheet.textColor
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                text: sheet.viewModel.text("login.codeHelp.foldersHint")
                color: sheet.textColor
                wrapMode: Text.WordWrap
            }
        }

        RowLayout {
            Layout.fillWidth: true
            SheetButton {
                objectName: "codeHelpChangeEmail"
                text: sheet.viewModel.text("login.codeHelp.changeEmail")
                onClicked: sheet.viewModel.changeEmailFromCodeHelp()
            }
            Item { Layout.fillWidth: true }
            SheetButton {
                objectName: "codeHelpContactSupport"
                text: sheet.viewModel.text("login.error.contactSupport")
                onClicked: sheet.viewModel.contactSupportAboutMissingCode()
            }
        }
    }
}
