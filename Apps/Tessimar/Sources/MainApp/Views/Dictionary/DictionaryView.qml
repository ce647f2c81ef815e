import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"

// The dictionary page: the header with the title, the term count, the budget and the menu with
// clear-all, then the word list. Clear-all asks first. Every state comes from `viewModel` (a
// DictionaryPageViewModel).
Rectangle {
    id: root
    objectName: "dictionaryView"
    required property var viewModel

    implicitWidth: 840
    implicitHeight: 640
    color: Tokens.groupedBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "dictionaryHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 24

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Text {
                    id: title
                    objectName: "dictionaryTitle"
                    text: root.viewModel.text("dictionary.title")
                    font.pixelSize: 28
                    font.weight: Font.DemiBold
                    color: Tokens.textPrimary
                }
                Text {
                    objectName: "termCount"
                    Layout.alignment: Qt.AlignBaseline
                    text: root.viewModel.termCountText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Tokens.textSecondary
                }
                Item { Layout.fillWidth: true }
            }
            DictionaryBudgetView {
                budget: root.viewModel.budget
                Layout.preferredWidth: 200
            }
            AbstractButton {
                id: moreButton
                objectName: "moreButton"
                visible: root.viewModel.isActive
                implicitWidth: 28
                implicitHeight: 28
                Accessible.name: root.viewModel.text("common.more")
                ToolTip.visible: hovered
                ToolTip.text: root.viewModel.text("common.more")
                contentItem: Symbol { name: "ellipsis"; color: Tokens.textSecondary }
                padding: 5
                onClicked: moreMenu.popup(moreButton, 0, moreButton.height)

                SchemeMenu {
                    id: moreMenu
                    MenuItem {
                        objectName: "clearAllItem"
                        text: root.viewModel.text("dictionary.clearAll")
                        enabled: root.viewModel.canClearAll
                        onTriggered: root.viewModel.requestClearAll()
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Tokens.separatorColor }

        MyWordsView {
            visible: root.viewModel.selectedTab === "myWords"
            viewModel: root.viewModel.words
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }

    ConfirmationAlert {
        id: confirmation
        objectName: "clearAllConfirmation"
        namePrefix: "clearAll"
        titleText: root.viewModel.text("dictionary.clearAll.confirm.title")
        messageText: root.viewModel.clearAllConfirmationMessage
        confirmText: root.viewModel.text("dictionary.clearAll.confirm.delete")
        cancelText: root.viewModel.text("common.cancel")
        onConfirmed: root.viewModel.confirmClearAll()
        onCancelled: root.viewModel.cancelClearAll()
    }

    Connections {
        target: root.viewModel
        function onConfirmationChanged() {
            if (root.viewModel.showClearAllConfirmation)
                confirmation.open()
            else
                confirmation.close()
        }
    }
}
