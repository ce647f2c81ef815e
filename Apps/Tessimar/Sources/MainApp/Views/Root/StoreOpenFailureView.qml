import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"

// The message that the program cannot start because its store could not be opened: a warning sign with
// the title, why, the folder in a box where it can be selected, and Quit (Escape quits too). Every text
// and the action come from `viewModel`.
Rectangle {
    id: root
    objectName: "storeOpenFailureView"
    required property var viewModel

    implicitWidth: 460
    implicitHeight: content.implicitHeight + 2 * 24
    color: Tokens.backgroundPrimary
    focus: true
    Keys.onEscapePressed: root.viewModel.quit()

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Symbol {
                name: "exclamationmark.triangle.fill"
                color: Tokens.statusWarning
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                Layout.alignment: Qt.AlignTop
                Accessible.ignored: true
            }
            Label {
                objectName: "storeOpenFailureTitle"
                Layout.fillWidth: true
                text: root.viewModel.title
                color: Tokens.textPrimary
                font.pixelSize: 15
                font.bold: true
                wrapMode: Text.WordWrap
            }
        }

        Label {
            objectName: "storeOpenFailureMessage"
            Layout.fillWidth: true
            text: root.viewModel.message
            color: Tokens.textSecondary
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 4
            implicitHeight: folder.implicitHeight + 2 * 10
            radius: 8
            color: Tokens.surfacePanelLight
            border.color: Tokens.separatorColor

            TextEdit {
                id: folder
                objectName: "storeOpenFailureFolder"
                anchors.fill: parent
                anchors.margins: 10
                text: root.viewModel.folder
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
            Item { Layout.fillWidth: true }
            PopupButton {
                objectName: "storeOpenFailureQuit"
                text: root.viewModel.quitTitle
                highlighted: true
                onClicked: root.viewModel.quit()
            }
        }
    }
}
