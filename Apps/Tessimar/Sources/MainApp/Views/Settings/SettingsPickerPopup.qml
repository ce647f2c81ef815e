import QtQuick
import QtQuick.Controls

// The menu of a settings drop-down (`box`): its entries exist only while it is open. A combo box keeps
// the entries of its last opening, and a combo box destroyed with them crashed the program at its end.
Popup {
    id: root
    required property ComboBox box

    y: box.height
    width: box.width
    implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
    topMargin: 6
    bottomMargin: 6
    padding: 1

    contentItem: ListView {
        clip: true
        implicitHeight: contentHeight
        model: root.visible ? root.box.delegateModel : null
        currentIndex: root.box.highlightedIndex
        highlightMoveDuration: 0
        ScrollIndicator.vertical: ScrollIndicator {}
    }
    background: Rectangle {
        color: palette.window
        border.color: palette.mid
        radius: 2
    }
}
