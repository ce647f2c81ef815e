import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// A menu of a history row's entries: the row's list says which of them it holds, in its order, which are
// enabled and where the divider falls; each shows its symbol and text, destructive ones in red. Choosing
// an entry reports its action.
Menu {
    id: menu
    signal chosen(string action)
    property var actions: []

    // Kept inside the window, however near its edge the row's button sits.
    margins: 8
    // As wide as its widest shown entry: the style's fixed width would cut the longer titles.
    width: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const item = itemAt(i)
            if (item && item.visible)
                widest = Math.max(widest, item.implicitWidth)
        }
        return Math.max(implicitWidth, widest + leftPadding + rightPadding)
    }
    function entryOf(list, action) {
        for (const entry of list)
            if (entry.action === action)
                return entry
        return null
    }
    function show(list, item, x, y) {
        actions = list
        popup(item, x, y)
    }

    component ActionItem: MenuItem {
        id: menuItem
        required property var owner
        required property string actionName
        readonly property var entry: owner.entryOf(owner.actions, actionName)
        objectName: "menuEntry-" + actionName
        visible: entry !== null
        height: visible ? implicitHeight : 0
        text: entry ? entry.title : ""
        enabled: entry !== null && entry.enabled
        Accessible.name: entry ? entry.accessibleName : ""
        onTriggered: owner.chosen(actionName)
        contentItem: RowLayout {
            spacing: 8
            Symbol {
                name: menuItem.entry ? menuItem.entry.symbol : ""
                color: menuItem.entry && menuItem.entry.destructive ? Tokens.statusError : Tokens.textPrimary
                opacity: menuItem.enabled ? 1 : 0.45
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
            }
            Text {
                text: menuItem.text
                color: menuItem.entry && menuItem.entry.destructive ? Tokens.statusError : Tokens.textPrimary
                opacity: menuItem.enabled ? 1 : 0.45
                font.pixelSize: 13
                Layout.fillWidth: true
            }
        }
    }

    ActionItem { owner: menu; actionName: "viewDetails" }
    ActionItem { owner: menu; actionName: "play" }
    ActionItem { owner: menu; actionName: "copy" }
    ActionItem { owner: menu; actionName: "feedback" }
    ActionItem { owner: menu; actionName: "retry" }
    ActionItem { owner: menu; actionName: "retryFromRecording" }
    MenuSeparator {
        visible: menu.entryOf(menu.actions, "divider") !== null
        height: visible ? implicitHeight : 0
    }
    ActionItem { owner: menu; actionName: "deleteRecording" }
    ActionItem { owner: menu; actionName: "delete" }
}
