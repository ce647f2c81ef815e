import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The update check of the user: a spinner while it runs, then the outcome with the way to the download
// page when a newer version exists or updates come from the package manager, in the design system's
// colours; Escape closes it as Close does. Every text and action comes from `viewModel`.
Pane {
    id: root
    objectName: "updateCheckView"
    required property var viewModel

    focus: true
    // Also when a button has the focus: it leaves the key to the window.
    Keys.onEscapePressed: root.viewModel.close()

    implicitWidth: 420
    padding: 20
    background: Rectangle {
        objectName: "updateCheckBackground"
        color: Tokens.backgroundPrimary
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            BusyIndicator {
                objectName: "checkingIndicator"
                visible: root.viewModel.checking
                running: visible
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
            }
            Label {
                objectName: "message"
                Layout.fillWidth: true
                text: root.viewModel.message
                color: Tokens.textPrimary
                font.bold: true
                font.pixelSize: 15
                wrapMode: Text.WordWrap
            }
        }

        Label {
            objectName: "detail"
            Layout.fillWidth: true
            visible: text.length > 0
            text: root.viewModel.detail
            color: Tokens.textSecondary
            wrapMode: Text.WordWrap
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8
            Item { Layout.fillWidth: true }
            DialogButton {
                objectName: "closeButton"
                text: root.viewModel.closeTitle
                onClicked: root.viewModel.close()
            }
            DialogButton {
                objectName: "downloadButton"
                visible: root.viewModel.offersDownload
                text: root.viewModel.downloadTitle
                highlighted: true
                onClicked: root.viewModel.openDownloadPage()
            }
        }
    }
}
