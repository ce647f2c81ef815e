import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"

// The history's retention and privacy card: how long history is kept, chosen from a menu (a shorter
// period that would delete records asks first), and the privacy note. Drawn inside a rounded outline;
// every state comes from `viewModel` (a HistorySettingsCardViewModel).
Rectangle {
    id: root
    objectName: "historySettingsCard"
    required property var viewModel

    implicitHeight: column.implicitHeight
    radius: 14
    color: "transparent"
    border.width: 1
    border.color: Tokens.separatorColor

    component OptionItem: MenuItem {
        id: optionItem
        required property var card
        required property int index
        readonly property var option: card.options[index]
        objectName: "retentionOption-" + option.rawValue
        text: option.title
        onTriggered: card.select(option.rawValue)
        contentItem: RowLayout {
            spacing: 8
            Text {
                text: optionItem.text
                font.pixelSize: 13
                color: Tokens.textPrimary
                Layout.fillWidth: true
            }
            Symbol {
                objectName: "retentionCheckmark"
                visible: optionItem.option.checked
                name: "checkmark"
                color: Tokens.textPrimary
                Layout.preferredWidth: 12
                Layout.preferredHeight: 12
            }
        }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        RowLayout {
            objectName: "retentionRow"
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            Symbol {
                name: "lock"
                color: Tokens.textPrimary
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                Layout.leftMargin: 2
                Layout.rightMargin: 2
            }
            Text {
                text: root.viewModel.text("history.settings.retention")
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Tokens.textPrimary
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                id: retentionButton
                objectName: "retentionMenuButton"
                Accessible.name: root.viewModel.text("history.settings.retention")
                Accessible.description: root.viewModel.currentOptionName
                topPadding: 3
                bottomPadding: 3
                onClicked: retentionMenu.popup(retentionButton, 0, retentionButton.height)
                contentItem: Row {
                    spacing: 4
                    Text {
                        objectName: "retentionCurrent"
                        text: root.viewModel.currentOptionName
                        font.pixelSize: 14
                        color: Tokens.textPrimary
                    }
                    Symbol {
                        name: "chevron.down"
                        width: 12
                        height: 7
                        anchors.verticalCenter: parent.verticalCenter
                        color: Tokens.textPrimary
                    }
                }
                Menu {
                    id: retentionMenu
                    objectName: "retentionMenu"
                    // Kept off the window's edge, which the button nearly touches.
                    margins: 8
                    OptionItem { card: root.viewModel; index: 0 }
                    OptionItem { card: root.viewModel; index: 1 }
                    OptionItem { card: root.viewModel; index: 2 }
                    OptionItem { card: root.viewModel; index: 3 }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            implicitHeight: 1
            color: Tokens.separatorColor
        }

        RowLayout {
            objectName: "privacyRow"
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            Symbol {
                name: "shield"
                color: Tokens.textPrimary
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                Layout.leftMargin: 2
                Layout.rightMargin: 2
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    text: root.viewModel.text("history.settings.privacy")
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: Tokens.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: root.viewModel.text("history.settings.privacy.description")
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Tokens.textSecondary
                }
            }
        }
    }

    ConfirmationAlert {
        id: alert
        objectName: "retentionAlert"
        namePrefix: "retentionAlert"
        titleText: root.viewModel.text("history.retention.confirmTitle")
        messageText: root.viewModel.downgradeMessage
        confirmText: root.viewModel.text("history.retention.confirmDelete")
        cancelText: root.viewModel.text("common.cancel")
        onConfirmed: root.viewModel.confirmDowngrade()
        onCancelled: root.viewModel.cancelDowngrade()
    }

    function syncAlert() {
        if (viewModel.showDowngradeAlert)
            alert.open()
        else
            alert.close()
    }
    Component.onCompleted: syncAlert()
    Connections {
        target: root.viewModel
        function onChanged() { root.syncAlert() }
    }
}
