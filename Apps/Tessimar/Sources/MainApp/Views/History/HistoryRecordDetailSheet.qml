import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"

// One history record in full, in a modal sheet: the title and the metadata line, copy (successful records
// only) and Done (also on Return), the recording's player when there is one, and the whole text,
// selectable and scrolling. `viewModel` is a HistoryRecordDetailSheetViewModel; `dismissed` follows every
// way of closing the sheet, and the presenter then lets the model go (HistoryViewModel.closeDetailSheet).
Dialog {
    id: root
    objectName: "historyRecordDetailSheet"
    required property var viewModel
    signal dismissed()

    // The name a screen reader gives the sheet, which shows the title itself.
    title: root.viewModel.title
    header: null
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 24
    width: Math.max(520, Math.min(640, parent ? parent.width - 80 : 520))
    closePolicy: Popup.CloseOnEscape
    onClosed: root.dismissed()
    background: Rectangle {
        radius: CornerRadius.sheet
        color: Tokens.groupedBackground
        border.color: Tokens.separatorColor
    }

    contentItem: ColumnLayout {
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "detailTitle"
                    text: root.viewModel.title
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Tokens.textPrimary
                }
                Row {
                    objectName: "detailMetadata"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    spacing: 10
                    clip: true
                    Repeater {
                        model: root.viewModel.metadataItems
                        delegate: Row {
                            required property var modelData
                            objectName: "detailMetadata-" + modelData.id
                            spacing: 3
                            Symbol {
                                visible: parent.modelData.icon.length > 0
                                name: parent.modelData.icon
                                width: 12
                                height: 12
                                anchors.verticalCenter: parent.verticalCenter
                                color: Tokens.textSecondary
                            }
                            Text {
                                text: parent.modelData.text
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Tokens.textSecondary
                            }
                        }
                    }
                }
            }
            PopupButton {
                objectName: "detailCopy"
                visible: root.viewModel.canCopy
                flat: true
                Accessible.name: root.viewModel.copyTitle
                onClicked: root.viewModel.copyToClipboard()
                contentItem: Row {
                    spacing: 4
                    Symbol {
                        name: root.viewModel.isCopied ? "checkmark" : "doc.on.doc"
                        width: 13
                        height: 13
                        anchors.verticalCenter: parent.verticalCenter
                        color: root.viewModel.isCopied ? Tokens.statusSuccess : Tokens.textPrimary
                    }
                    Text {
                        text: root.viewModel.copyTitle
                        font.pixelSize: 13
                        color: root.viewModel.isCopied ? Tokens.statusSuccess : Tokens.textPrimary
                    }
                }
            }
            PopupButton {
                objectName: "detailDone"
                text: root.viewModel.doneTitle
                highlighted: true
                onClicked: root.close()
            }
        }

        Loader {
            objectName: "detailPlayback"
            Layout.fillWidth: true
            active: root.viewModel.playback !== null
            visible: active
            sourceComponent: HistoryAudioPlaybackControlView { control: root.viewModel.playback }
        }

        ScrollView {
            objectName: "detailTextArea"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(220, Math.min(360, detailText.implicitHeight))
            Layout.minimumHeight: 220
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            TextArea {
                id: detailText
                objectName: "detailText"
                text: root.viewModel.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: 14
                color: Tokens.textPrimary
                background: null
                padding: 0
            }
        }
    }

    // Done is the default button.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.opened
        onActivated: root.close()
    }
}
