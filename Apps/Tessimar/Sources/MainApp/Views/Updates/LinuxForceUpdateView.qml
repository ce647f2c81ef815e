import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// Replaces the whole window while the running version is below the minimum: an update in place or the
// download page, and no way to skip.
Pane {
    id: root
    objectName: "forceUpdateView"
    required property var viewModel

    padding: Spacing.md
    background: Rectangle { color: Tokens.backgroundPrimary }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width, 560)
        spacing: 32

        Symbol {
            name: "arrow.up.circle"
            color: Tokens.textSecondary
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
        }
        Label {
            objectName: "forceUpdateTitle"
            Layout.fillWidth: true
            text: root.viewModel.text("update.required.title")
            color: Tokens.textPrimary
            font.pixelSize: 22
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: "forceUpdateMessage"
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            text: root.viewModel.text("update.required.message")
            color: Tokens.textSecondary
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 16
            Button {
                objectName: "forceUpdateButton"
                text: root.viewModel.text("common.update")
                highlighted: true
                font.pixelSize: 15
                padding: 10
                Layout.minimumWidth: 120
                onClicked: root.viewModel.update()
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
            LinkButton {
                objectName: "downloadLink"
                text: root.viewModel.text("common.download")
                onClicked: root.viewModel.openDownloadPage()
            }
        }
    }
}
