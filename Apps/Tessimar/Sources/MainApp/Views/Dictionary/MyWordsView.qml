import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The word list: the search-and-add field with its clear button and the import button, the add button or
// why adding is not possible, then the terms newest first (or the empty or no-results state), the import
// sheet and the toast. Every state and action comes from `viewModel` (a MyWordsViewModel).
Item {
    id: root
    objectName: "myWordsView"
    required property var viewModel

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 24
            Layout.bottomMargin: 24
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 16

                Rectangle {
                    objectName: "searchBox"
                    Layout.fillWidth: true
                    implicitHeight: 44
                    radius: 12
                    color: Qt.rgba(Tokens.cardBackground.r, Tokens.cardBackground.g, Tokens.cardBackground.b, 0.78)
                    border.width: 1
                    border.color: Qt.rgba(Tokens.separatorColor.r, Tokens.separatorColor.g, Tokens.separatorColor.b,
                                          0.6 * Tokens.separatorColor.a)

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 8
                        Symbol {
                            name: "magnifyingglass"
                            color: Tokens.textSecondary
                            Layout.preferredWidth: 15
                            Layout.preferredHeight: 15
                        }
                        DictionaryAddTextField {
                            id: addField
                            Layout.fillWidth: true
                            placeholderText: root.viewModel.text("dictionary.searchAndAdd.placeholder")
                            placeholderTextColor: Tokens.textPlaceholder
                            color: Tokens.textPrimary
                            externalText: root.viewModel.searchText
                            focusRequest: root.viewModel.addFieldFocusRequest
                            onTextWritten: text => root.viewModel.searchText = text
                            onSubmitted: root.viewModel.handleSubmit()
                            onInputMethodComposingChanged: root.viewModel.inputMethodComposing = inputMethodComposing
                        }
                        AbstractButton {
                            objectName: "clearSearchButton"
                            visible: root.viewModel.searchText.length > 0
                            Layout.preferredWidth: 16
                            Layout.preferredHeight: 16
                            Accessible.name: root.viewModel.text("common.clear")
                            contentItem: Symbol { name: "xmark.circle.fill"; color: Tokens.textTertiary }
                            onClicked: root.viewModel.clearSearch()
                        }
                    }
                }
                // The design system's bordered button, as tall as the field beside it.
                DialogButton {
                    objectName: "importButton"
                    text: root.viewModel.text("dictionary.import.menu")
                    Layout.minimumWidth: 72
                    implicitHeight: 44
                    onClicked: root.viewModel.openImportSheet()
                }
            }

            Button {
                id: addButton
                objectName: "addButton"
                visible: root.viewModel.canAddTerm
                Layout.maximumWidth: parent.width
                onClicked: root.viewModel.handleAdd()
                contentItem: RowLayout {
                    spacing: 6
                    Symbol {
                        name: "plus"
                        color: Tokens.textPrimary
                        Layout.preferredWidth: 11
                        Layout.preferredHeight: 11
                    }
                    Text {
                        Layout.fillWidth: true
                        text: root.viewModel.addButtonTitle
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        font.pixelSize: 13
                        color: Tokens.textPrimary
                    }
                }
            }
            Text {
                objectName: "addUnavailableMessage"
                visible: !root.viewModel.canAddTerm && text.length > 0
                Layout.fillWidth: true
                text: root.viewModel.addUnavailableMessage
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Tokens.textSecondary
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Tokens.separatorColor }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "emptyState"
                visible: root.viewModel.contentState === "empty"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 60
                width: Math.min(360, parent.width - 64)
                spacing: 16
                Symbol {
                    name: "character.book.closed"
                    color: Tokens.textSecondary
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 48
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: root.viewModel.text("dictionary.empty.title")
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Tokens.textPrimary
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: root.viewModel.text("dictionary.empty.subtitle")
                        font.pixelSize: 11
                        color: Tokens.textSecondary
                    }
                }
            }

            ColumnLayout {
                objectName: "noResultsState"
                visible: root.viewModel.contentState === "noResults"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 60
                width: Math.min(360, parent.width - 64)
                spacing: 12
                Symbol {
                    name: "magnifyingglass"
                    color: Tokens.textSecondary
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 36
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: root.viewModel.text("dictionary.search.noResults")
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Tokens.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: root.viewModel.searchText
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font.pixelSize: 11
                    color: Tokens.textSecondary
                }
            }

            ListView {
                id: list
                objectName: "wordList"
                visible: root.viewModel.contentState === "list"
                anchors.fill: parent
                clip: true
                model: root.viewModel.entries
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                delegate: DictionaryRowView {
                    width: list.width
                    onEdited: newTerm => root.viewModel.renameEntry(entryId, newTerm)
                    onDeleteRequested: root.viewModel.deleteEntry(entryId)
                }

                NumberAnimation {
                    id: scrollAnimation
                    target: list
                    property: "contentY"
                    duration: 250
                    easing.type: Easing.InOutQuad
                }
                function centre(row) {
                    if (row < 0)
                        return
                    const from = contentY
                    positionViewAtIndex(row, ListView.Center)
                    const to = contentY
                    contentY = from
                    scrollAnimation.from = from
                    scrollAnimation.to = to
                    scrollAnimation.restart()
                }
            }
        }
    }

    Connections {
        target: root.viewModel
        function onScrollRequested(entryId) {
            list.centre(root.viewModel.entries.rowOf(entryId))
        }
        function onImportSheetChanged() {
            root.showSheet()
        }
    }
    function showSheet() {
        if (root.viewModel.showImportSheet)
            sheetPopup.open()
        else
            sheetPopup.close()
    }
    Component.onCompleted: showSheet()

    ToastView {
        id: toast
        objectName: "toastCard"
        readonly property var presenter: root.viewModel.toast
        width: root.width
        type: presenter.type
        message: presenter.message
        visible: opacity > 0
        opacity: presenter.presented ? 1 : 0
        y: presenter.presented ? root.height - height - 24 : root.height
        z: 1
        Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.OutBack; easing.overshoot: 0.6 } }
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }

    Dialog {
        id: sheetPopup
        objectName: "addTermsSheetPopup"
        // The name a screen reader gives the sheet, which shows the title itself.
        title: root.viewModel.text("dictionary.addTerms.title")
        header: null
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        onClosed: root.viewModel.closeImportSheet()
        contentItem: Loader {
            active: root.viewModel.showImportSheet
            sourceComponent: DictionaryAddTermsSheet { viewModel: root.viewModel.importSheet }
        }
    }
}
