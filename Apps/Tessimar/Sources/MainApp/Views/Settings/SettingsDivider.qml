import QtQuick
import QtQuick.Layouts
import CommonUI

// The rule between two rows of a settings card: from `leadingPadding` (38, where row texts start) to the
// card's trailing edge.
Item {
    id: root
    property real leadingPadding: 38

    Layout.fillWidth: true
    implicitHeight: 1

    Rectangle {
        objectName: "dividerLine"
        x: root.leadingPadding
        width: root.width - root.leadingPadding
        height: 1
        color: Tokens.separator
    }
}
