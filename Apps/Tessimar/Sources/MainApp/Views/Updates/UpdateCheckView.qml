import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The update check of the user: a spinner while it runs, then the outcome with the way to the download
// page when a newer version exists or updates come from the package manager. Every text and action comes
// from `viewModel`.
Pane {
    id: root
    objectName: "updateCheckView"
    required property var viewModel

    implicitWidth: 420
    padding: 20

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
            wrapMode: Text.WordWrap
            opacity: 0.8
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "downloadButton"
                visible: root.viewModel.offersDownload
                text: root.viewModel.downloadTitle
                highlighted: true
                onClicked: root.viewModel.openDownloadPage()
            }
            Button {
                objectName: "closeButton"
                text: root.viewModel.closeTitle
                onClicked: root.viewModel.close()
            }
        }
    }
}
