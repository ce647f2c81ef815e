import QtQuick
import QtQuick.Controls
import CommonUI

// A settings row's button or link: a plain button drawn as a SettingsPillLabel alone.
AbstractButton {
    id: root
    property string symbol: ""
    property bool destructive: false
    property bool busy: false

    hoverEnabled: true
    padding: 0
    // A button that is busy shows its progress instead of looking disabled.
    opacity: enabled || busy ? 1 : 0.5
    Accessible.name: text
    background: null
    contentItem: SettingsPillLabel {
        symbol: root.symbol
        text: root.text
        destructive: root.destructive
        busy: root.busy
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
