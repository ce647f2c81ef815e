import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"

// The add-and-import sheet: typed or pasted terms one per line, or a text or CSV file under review, the
// live summary, a file error, and Cancel beside the primary button (Return). Every state comes from
// `viewModel`.
Pane {
    id: root
    objectName: "addTermsSheet"
    required property var viewModel

    readonly property color cardFill: Qt.rgba(Tokens.textSecondary.r, Tokens.textSecondary.g,
                                              Tokens.textSecondary.b, 0.08)

    implicitWidth: 520
    implicitHeight: Math.max(460, column.implicitHeight)
    padding: 0
    background: Rectangle { color: Tokens.backgroundPrimary }

    Keys.onReturnPressed: event => {
        if (!editor.activeFocus) {
            root.viewModel.importTerms()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }
    Keys.onEscapePressed: root.viewModel.dismiss()

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 18
            Layout.bottomMargin: 18
            Text {
                text: root.viewModel.text("dictionary.addTerms.title")
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Tokens.textPrimary
            }
            Item { Layout.fillWidth: true }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Tokens.separatorColor }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            Item {
                implicitWidth: scroll.availableWidth
                implicitHeight: sheetContent.implicitHeight + 20 + 28

            ColumnLayout {
                id: sheetContent
                y: 20
                width: scroll.availableWidth
                spacing: 22

                // Text entry.
                ColumnLayout {
                    objectName: "textEntry"
                    visible: !root.viewModel.hasLoadedFile
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    spacing: 10
                    Text {
                        text: root.viewModel.text("dictionary.import.paste.title")
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Tokens.textPrimary
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: Math.max(180, editor.implicitHeight + 24)
                        radius: 16
                        color: root.cardFill
                        TextArea {
                            id: editor
                            objectName: "importTextEditor"
                            anchors.fill: parent
                            anchors.margins: 12
                            background: null
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 14
                            color: Tokens.textPrimary
                            enabled: !root.viewModel.isImporting
                            text: root.viewModel.importText
                            onTextChanged: root.viewModel.importText = text
                            Component.onCompleted: if (!root.viewModel.hasLoadedFile) forceActiveFocus()
                        }
                        Text {
                            objectName: "importPlaceholder"
                            visible: root.viewModel.importText.length === 0
                            anchors.left: parent.left
                            anchors.top: parent.top
                            anchors.leftMargin: 16 + 12
                            anchors.topMargin: 10 + 12
                            text: root.viewModel.text("dictionary.import.paste.placeholder")
                            font.pixelSize: 14
                            color: Tokens.textTertiary
                        }
                    }
                }

                // The file button, while the text is blank.
                AbstractButton {
                    id: fileButton
                    objectName: "chooseFileButton"
                    Accessible.name: root.viewModel.text("dictionary.import.chooseFile")
                    Accessible.description: root.viewModel.text("dictionary.import.fileRequirement")
                    visible: root.viewModel.showsFileButton
                    enabled: !root.viewModel.isLoadingFile && !root.viewModel.isImporting
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    implicitHeight: fileRow.implicitHeight + 24
                    onClicked: {
                        editor.focus = false
                        root.viewModel.chooseFile(root.Window.window)
                    }
                    background: Rectangle { radius: 14; color: root.cardFill }
                    contentItem: RowLayout {
                        id: fileRow
                        spacing: 12
                        Item {
                            Layout.leftMargin: 14
                            Layout.preferredWidth: 28
                            Layout.preferredHeight: 28
                            Symbol {
                                anchors.centerIn: parent
                                width: 20
                                height: 20
                                name: "doc.badge.plus"
                                color: Tokens.textSecondary
                            }
                        }
                        ColumnLayout {
                            spacing: 2
                            Text {
                                text: root.viewModel.text("dictionary.import.chooseFile")
                                font.pixelSize: 14
                                color: Tokens.textPrimary
                            }
                            Text {
                                text: root.viewModel.text("dictionary.import.fileRequirement")
                                font.pixelSize: 11
                                color: Tokens.textSecondary
                            }
                        }
                        Item { Layout.fillWidth: true }
                        Symbol {
                            Layout.rightMargin: 14
                            Layout.preferredWidth: 7
                            Layout.preferredHeight: 12
                            name: "chevron.right"
                            color: Tokens.textTertiary
                        }
                    }
                }

                // The file under review.
                Rectangle {
                    objectName: "fileReview"
                    visible: root.viewModel.hasLoadedFile
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    implicitHeight: reviewRow.implicitHeight + 28
                    radius: 16
                    color: root.cardFill
                    RowLayout {
                        id: reviewRow
                        anchors.fill: parent
                        anchors.margins: 14
                        spacing: 12
                        Rectangle {
                            Layout.preferredWidth: 34
                            Layout.preferredHeight: 34
                            radius: 9
                            color: Qt.rgba(Tokens.textSecondary.r, Tokens.textSecondary.g, Tokens.textSecondary.b,
                                           0.12)
                            Symbol {
                                objectName: "fileSymbol"
                                anchors.centerIn: parent
                                width: 20
                                height: 20
                                name: root.viewModel.loadedFileSymbol
                                color: Tokens.textSecondary
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "fileName"
                                Layout.fillWidth: true
                                text: root.viewModel.loadedFileName
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Tokens.textPrimary
                            }
                            Text {
                                objectName: "fileReviewNote"
                                text: root.viewModel.text("dictionary.import.file.reviewing")
                                font.pixelSize: 11
                                color: Tokens.textSecondary
                            }
                        }
                        BusyIndicator {
                            visible: root.viewModel.isLoadingFile
                            running: visible
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                        }
                    }
                }

                DictionaryImportPlanSummary {
                    visible: root.viewModel.hasContent
                    summary: root.viewModel.summary
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                }

                Text {
                    objectName: "fileError"
                    visible: root.viewModel.fileErrorMessage.length > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    text: root.viewModel.fileErrorMessage
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Tokens.statusError
                }
            }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Tokens.separatorColor }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 12
            Item { Layout.fillWidth: true }
            PopupButton {
                objectName: "cancelButton"
                text: root.viewModel.text("common.cancel")
                onClicked: root.viewModel.dismiss()
            }
            Button {
                objectName: "primaryButton"
                highlighted: true
                enabled: root.viewModel.primaryActionEnabled
                text: root.viewModel.primaryActionTitle
                onClicked: root.viewModel.importTerms()
                background: Rectangle {
                    implicitWidth: 80
                    implicitHeight: 32
                    radius: 6
                    color: Tokens.brandPrimary
                    opacity: parent.enabled ? (parent.down ? 0.8 : 1) : 0.4
                }
                contentItem: Item {
                    implicitWidth: Math.max(primaryLabel.implicitWidth, 20)
                    implicitHeight: primaryLabel.implicitHeight
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: root.viewModel.isImporting
                        running: visible
                        width: 20
                        height: 20
                    }
                    Text {
                        id: primaryLabel
                        anchors.centerIn: parent
                        visible: !root.viewModel.isImporting
                        text: root.viewModel.primaryActionTitle
                        font.pixelSize: 13
                        color: "white"
                    }
                }
            }
        }
    }
}
