import QtQuick
import QtQuick.Controls

// The menu of a settings drop-down (`box`): its entries exist only while it is open. A combo box keeps
// the entries of its last opening, and a combo box destroyed with them crashed the program at its end.
// The entries are made all at once, in their order, and the highlighted one is kept in sight: a list view
// makes the highlighted entry first, and a screen reader met the entries in the order they were made.
// An entry takes the menu's width from its parent.
Popup {
    id: root
    required property ComboBox box

    y: box.height
    width: box.width
    implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
    topMargin: 6
    bottomMargin: 6
    padding: 1
    onOpened: list.reveal(box.highlightedIndex)

    contentItem: Flickable {
        id: list
        Accessible.role: Accessible.List
        clip: true
        implicitHeight: entries.implicitHeight
        contentHeight: entries.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        function reveal(index) {
            const entry = made.itemAt(index)
            if (!entry)
                return
            // The entries just made are placed at the next frame.
            entries.forceLayout()
            if (entry.y < contentY)
                contentY = entry.y
            else if (entry.y + entry.height > contentY + height)
                contentY = entry.y + entry.height - height
        }

        Column {
            id: entries
            width: list.width
            Repeater {
                id: made
                model: root.visible ? root.box.delegateModel : null
            }
        }
        Connections {
            target: root.box
            function onHighlightedIndexChanged() {
                list.reveal(root.box.highlightedIndex)
            }
        }
    }
    background: Rectangle {
        color: palette.window
        border.color: palette.mid
        radius: 2
    }
}
