import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import OrvoKeyboard.Dictionary

// One term of the word list: the term and its automatic badge with edit and delete buttons that show
// while the pointer is over the row, or the inline editor; a context menu with both actions. The row
// writes nothing: it reports a rename (`edited`) or a deletion (`deleteRequested`) to the list.
Item {
    id: root
    objectName: "dictionaryRow"
    required property string entryId
    required property string term
    required property string source
    required property bool isHighlighted
    required property bool isSelected
    signal edited(string newTerm)
    signal deleteRequested()
    readonly property alias row: rowModel

    implicitHeight: Math.max(content.implicitHeight, 24) + 16
    Accessible.role: Accessible.ListItem
    Accessible.name: term
    Accessible.selected: isSelected

    DictionaryRowViewModel {
        id: rowModel
        term: root.term
        source: root.source
        isHighlighted: root.isHighlighted
        isHovered: hover.hovered
        onEditRequested: newTerm => root.edited(newTerm)
        onDeleteRequested: root.deleteRequested()
    }

    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        // Only the highlight fades, over the hover or clear look beneath it; a change of hover or of
        // appearance shows at once.
        property real highlight: rowModel.background === "highlight" ? 1 : 0
        Behavior on highlight { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        color: Tokens.mix(rowModel.isHovered ? Qt.alpha(Tokens.cardBackground, 0.3) : Qt.rgba(0, 0, 0, 0),
                          Qt.alpha(Tokens.brandPrimary, 0.18), highlight)
    }

    HoverHandler { id: hover }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: contextMenu.popup()
    }

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        spacing: 12

        // Display mode.
        Text {
            objectName: "rowTerm"
            visible: !rowModel.isEditing
            text: root.term
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Layout.maximumWidth: content.width - actions.implicitWidth - 60
            font.pixelSize: 15
            color: Tokens.textPrimary
        }
        Rectangle {
            objectName: "autoBadge"
            visible: !rowModel.isEditing && rowModel.isAutomatic
            implicitWidth: badgeText.implicitWidth + 12
            implicitHeight: badgeText.implicitHeight + 4
            radius: 4
            color: Qt.rgba(0.69, 0.32, 0.87, 0.12)
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: rowModel.text("dictionary.entry.autoBadge")
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: Qt.rgba(0.69, 0.32, 0.87, 1)
            }
            ToolTip.visible: badgeHover.hovered
            ToolTip.text: rowModel.text("dictionary.entry.autoBadge.tooltip")
            HoverHandler { id: badgeHover }
        }
        Row {
            id: actions
            objectName: "rowActions"
            visible: !rowModel.isEditing
            spacing: 6
            opacity: rowModel.showsActions ? 1 : 0
            enabled: rowModel.showsActions
            Accessible.ignored: !rowModel.showsActions
            Repeater {
                model: [{ "name": "rowEditButton", "symbol": "pencil", "key": "common.edit", "red": false },
                        { "name": "rowDeleteButton", "symbol": "trash", "key": "common.delete", "red": true }]
                delegate: AbstractButton {
                    id: actionButton
                    required property var modelData
                    objectName: modelData.name
                    width: 22
                    height: 22
                    Accessible.name: root.row.text(modelData.key)
                    ToolTip.visible: hovered
                    ToolTip.text: root.row.text(modelData.key)
                    contentItem: Symbol {
                        name: actionButton.modelData.symbol
                        color: actionButton.modelData.red ? Tokens.statusError : Tokens.textSecondary
                    }
                    padding: 5
                    onClicked: modelData.red ? root.row.requestDelete() : root.row.startEdit()
                }
            }
        }
        Item {
            visible: !rowModel.isEditing
            Layout.fillWidth: true
        }

        // Edit mode.
        TextField {
            id: editField
            objectName: "rowEditField"
            visible: rowModel.isEditing
            Layout.fillWidth: true
            background: null
            font.pixelSize: 15
            text: rowModel.editedTerm
            onTextEdited: rowModel.editedTerm = text
            onAccepted: rowModel.saveEdit()
        }
        Button {
            objectName: "rowSaveButton"
            visible: rowModel.isEditing
            text: rowModel.text("common.save")
            highlighted: true
            font.pixelSize: 12
            onClicked: rowModel.saveEdit()
        }
        Button {
            objectName: "rowCancelButton"
            visible: rowModel.isEditing
            text: rowModel.text("common.cancel")
            font.pixelSize: 12
            onClicked: rowModel.cancelEdit()
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        height: 1
        color: Tokens.separatorColor
    }

    Menu {
        id: contextMenu
        MenuItem {
            text: rowModel.text("common.edit")
            onTriggered: rowModel.startEdit()
        }
        MenuItem {
            text: rowModel.text("common.delete")
            onTriggered: rowModel.requestDelete()
        }
    }
}
