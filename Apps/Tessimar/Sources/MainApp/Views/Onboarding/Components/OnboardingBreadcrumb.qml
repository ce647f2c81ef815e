import QtQuick
import CommonUI

// The four groups of the onboarding (welcome, permissions, setup, try it) in a row, the current step's
// group highlighted, earlier ones secondary and later ones tertiary.
Row {
    id: root
    objectName: "onboardingBreadcrumb"
    required property var state
    // The four groups' titles, in order.
    required property var titles

    spacing: 16
    leftPadding: 12
    rightPadding: 12
    topPadding: 4
    bottomPadding: 4

    Repeater {
        model: root.titles.length
        Row {
            id: group
            required property int index
            readonly property int current: root.state.currentGroup
            // "current", "earlier" or "later".
            readonly property string position: index === current ? "current" : index < current ? "earlier" : "later"
            spacing: root.spacing
            Symbol {
                visible: group.index > 0
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.right"
                width: 10
                height: 10
                color: Tokens.textTertiary
                opacity: 0.4
            }
            Text {
                objectName: "breadcrumbGroup" + group.index
                property string position: group.position
                anchors.verticalCenter: parent.verticalCenter
                text: root.titles[group.index]
                font.pixelSize: group.position === "current" ? 14 : 13
                font.weight: group.position === "current" ? Font.DemiBold : Font.Normal
                color: group.position === "current" ? Tokens.textPrimary
                     : group.position === "earlier" ? Tokens.textSecondary : Tokens.textTertiary
            }
        }
    }
}
