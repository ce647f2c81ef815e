import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"

// The history page: the title with the search field and the more menu while the page is active, then
// the loading content, the empty layout, the no-results placeholder or the day cards, each with the
// retention card on top; the five confirmations, the detail sheet and the toasts. Every state comes
// from `viewModel` (a HistoryViewModel).
Rectangle {
    id: root
    objectName: "historyView"
    required property var viewModel

    implicitWidth: 840
    implicitHeight: 640
    color: Tokens.groupedBackground

    Component.onDestruction: viewModel.disappeared()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "historyHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 12

            Text {
                objectName: "historyTitle"
                text: root.viewModel.text("history.title")
                font.pixelSize: 28
                font.weight: Font.DemiBold
                color: Tokens.textPrimary
            }
            Item { Layout.fillWidth: true }
            TextField {
                id: searchField
                objectName: "historySearchField"
                visible: root.viewModel.isActive
                Layout.preferredWidth: 220
                placeholderText: root.viewModel.text("history.searchPrompt")
                text: root.viewModel.searchText
                onTextEdited: root.viewModel.searchText = text
                leftPadding: 28
                Symbol {
                    name: "magnifyingglass"
                    width: 13
                    height: 13
                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    color: Tokens.textSecondary
                }
            }
            AbstractButton {
                id: moreButton
                objectName: "historyMoreButton"
                visible: root.viewModel.isActive
                implicitWidth: 28
                implicitHeight: 28
                Accessible.name: root.viewModel.text("common.more")
                ToolTip.visible: hovered
                ToolTip.text: root.viewModel.text("common.more")
                contentItem: Symbol { name: "ellipsis"; color: Tokens.textSecondary }
                padding: 5
                onClicked: moreMenu.popup(moreButton, 0, moreButton.height)

                Menu {
                    id: moreMenu
                    MenuItem {
                        objectName: "clearRecordingsItem"
                        text: root.viewModel.text("history.clearRecordings")
                        enabled: root.viewModel.canClearRecordings
                        onTriggered: root.viewModel.prepareClearRecordings()
                    }
                    MenuItem {
                        objectName: "clearAllItem"
                        text: root.viewModel.text("history.clearAll")
                        enabled: root.viewModel.canClearAll
                        onTriggered: root.viewModel.requestClearAll()
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Tokens.separatorColor }

        Loader {
            id: content
            objectName: "historyContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: ({
                "loading": loadingContent,
                "empty": emptyContent,
                "noResults": noResultsContent,
                "list": listContent
            })[root.viewModel.contentState]
        }
    }

    Component {
        id: settingsCard
        HistorySettingsCardView { viewModel: root.viewModel.settingsCard }
    }

    Component {
        id: loadingContent
        ColumnLayout {
            objectName: "historyLoading"
            spacing: 0
            Loader {
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                Layout.topMargin: 24
                sourceComponent: settingsCard
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                HistoryProgress {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                }
            }
        }
    }

    Component {
        id: emptyContent
        ColumnLayout {
            objectName: "historyEmpty"
            spacing: 0
            Loader {
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                Layout.topMargin: 24
                sourceComponent: settingsCard
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                ColumnLayout {
                    objectName: "emptyState"
                    anchors.centerIn: parent
                    spacing: 8
                    Symbol {
                        name: "clock"
                        color: Tokens.textTertiary
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: root.viewModel.text("history.empty")
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: Tokens.textPrimary
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: root.viewModel.text("history.emptyDescription")
                        font.pixelSize: 13
                        color: Tokens.textSecondary
                    }
                }
            }
        }
    }

    Component {
        id: noResultsContent
        Item {
            objectName: "noResultsState"
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 8
                Symbol {
                    name: "magnifyingglass"
                    color: Tokens.textTertiary
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                }
                Text {
                    objectName: "noResultsText"
                    Layout.alignment: Qt.AlignHCenter
                    text: root.viewModel.noResultsText
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Tokens.textPrimary
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: root.viewModel.text("history.noResultsDescription")
                    font.pixelSize: 13
                    color: Tokens.textSecondary
                }
            }
        }
    }

    Component {
        id: listContent
        ListView {
            id: list
            objectName: "historyList"
            clip: true
            leftMargin: 32
            rightMargin: 32
            topMargin: 24
            bottomMargin: 24
            model: root.viewModel.list
            reuseItems: false
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            header: Item {
                width: list.width - list.leftMargin - list.rightMargin
                implicitHeight: card.implicitHeight + 24
                HistorySettingsCardView {
                    id: card
                    width: parent.width
                    viewModel: root.viewModel.settingsCard
                }
            }
            delegate: Column {
                id: entry
                required property string kind
                required property string label
                required property bool isFirstSection
                required property string recordId
                required property string position
                required property var row
                required property bool showsFeedback
                width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin

                Component.onCompleted: if (kind === "row") root.viewModel.rowAppeared(recordId)

                Text {
                    objectName: "sectionHeader"
                    visible: entry.kind === "header"
                    topPadding: entry.isFirstSection ? 0 : 24
                    bottomPadding: 8
                    text: entry.label
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Tokens.textSecondary
                }
                Loader {
                    width: parent.width
                    active: entry.kind === "row"
                    visible: active
                    sourceComponent: HistoryCardRow {
                        row: entry.row
                        position: entry.position
                        showsFeedback: entry.showsFeedback
                        feedbackForm: root.viewModel.feedbackForm
                    }
                }
            }
            // A search started or cleared starts a new list at its top.
            property bool searching: false
            Component.onCompleted: searching = root.viewModel.isSearching
            Connections {
                target: root.viewModel
                function onSearchTextChanged() {
                    if (list.searching !== root.viewModel.isSearching) {
                        list.searching = root.viewModel.isSearching
                        list.positionViewAtBeginning()
                    }
                }
            }
        }
    }

    ConfirmationAlert {
        id: confirmation
        objectName: "historyConfirmation"
        namePrefix: "confirmation"
        titleText: root.viewModel.dialogTitle
        messageText: root.viewModel.dialogMessage
        confirmText: root.viewModel.dialogConfirmTitle
        cancelText: root.viewModel.text("common.cancel")
        destructive: root.viewModel.dialogConfirmIsDestructive
        onConfirmed: root.viewModel.confirmDialog()
        onCancelled: root.viewModel.cancelDialog()
    }

    // The sheet keeps the model it was opened with until it is gone.
    Loader {
        id: detailSheet
        objectName: "detailSheetLoader"
        function sync() {
            if (root.viewModel.detailSheet)
                setSource(Qt.resolvedUrl("HistoryRecordDetailSheet.qml"), {"viewModel": root.viewModel.detailSheet})
            else
                source = ""
        }
        Component.onCompleted: sync()
        Connections {
            target: root.viewModel
            function onDetailSheetChanged() { detailSheet.sync() }
        }
        Connections {
            target: detailSheet.item
            function onDismissed() { root.viewModel.closeDetailSheet() }
        }
        onLoaded: item.open()
    }

    function syncDialog() {
        if (viewModel.activeDialog !== "")
            confirmation.open()
        else
            confirmation.close()
    }
    Component.onCompleted: syncDialog()
    Connections {
        target: root.viewModel
        function onDialogChanged() { root.syncDialog() }
    }

    Repeater {
        model: [root.viewModel.successToast, root.viewModel.errorToast]
        delegate: ToastView {
            required property var modelData
            objectName: modelData.type === ToastPresenter.Success ? "successToast" : "errorToast"
            width: root.width
            type: modelData.type
            message: modelData.message
            visible: opacity > 0
            opacity: modelData.presented ? 1 : 0
            y: modelData.presented ? root.height - height - 24 : root.height
            z: 2
            Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.OutBack; easing.overshoot: 0.6 } }
            Behavior on opacity { NumberAnimation { duration: 300 } }
        }
    }
}
