import QtQuick
import CommonUI

// The right column of a step: its background over the whole column and the content centred on it.
Item {
    id: root
    property alias backgroundStyle: background.style
    property alias tintColor: background.color
    property alias tintOpacity: background.tintOpacity
    default property alias content: holder.data

    PanelBackground {
        id: background
        objectName: "panelBackground"
        anchors.fill: parent
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
