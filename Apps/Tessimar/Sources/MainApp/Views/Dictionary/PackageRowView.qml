import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// One catalogue term package: its icon, name, default badge and version, description, term count,
// category and author, the matched terms as chips (at most eight, then "+n"), and the switch, which
// reports each flip to the row's model.
Item {
    id: root
    objectName: "packageRow"
    required property var row

    implicitWidth: 560
    implicitHeight: content.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        color: hover.hovered ? Qt.rgba(Tokens.cardBackground.r, Tokens.cardBackground.g, Tokens.cardBackground.b, 0.3)
                             : "transparent"
    }
    HoverHandler { id: hover }

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 12

        Item {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 24
            Symbol {
                objectName: "packageIcon"
                anchors.centerIn: parent
                width: 24
                height: 24
                name: root.row.iconName
                color: root.row.isEnabled ? Tokens.brandPrimary : Tokens.textSecondary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 6
                Text {
                    objectName: "packageName"
                    text: root.row.name
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: Tokens.textPrimary
                }
                Rectangle {
                    objectName: "defaultBadge"
                    visible: root.row.isDefault
                    implicitWidth: badge.implicitWidth + 12
                    implicitHeight: badge.implicitHeight + 4
                    radius: height / 2
                    color: Tokens.brandPrimary
                    Text {
                        id: badge
                        anchors.centerIn: parent
                        text: root.row.defaultBadgeText
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: "white"
                    }
                }
                Text {
                    text: root.row.versionText
                    font.pixelSize: 11
                    color: Tokens.textSecondary
                }
            }
            Text {
                Layout.fillWidth: true
                text: root.row.description
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: Tokens.textSecondary
            }
            RowLayout {
                spacing: 8
                Symbol {
                    name: "text.word.spacing"
                    color: Tokens.textTertiary
                    Layout.preferredWidth: 13
                    Layout.preferredHeight: 11
                }
                Text {
                    objectName: "packageTermCount"
                    text: root.row.termCountText
                    font.pixelSize: 11
                    color: Tokens.textTertiary
                }
                Text {
                    text: root.row.category
                    font.pixelSize: 11
                    color: Tokens.textTertiary
                }
                Text {
                    text: root.row.author
                    font.pixelSize: 11
                    color: Tokens.textTertiary
                }
            }
            Flow {
                objectName: "matchedTerms"
                visible: root.row.shownMatchedTerms.length > 0
                Layout.fillWidth: true
                Layout.topMargin: 2
                spacing: 4
                Repeater {
                    model: root.row.shownMatchedTerms
                    delegate: Rectangle {
                        required property string modelData
                        objectName: "matchedTermChip"
                        width: chip.implicitWidth + 12
                        height: chip.implicitHeight + 4
                        radius: height / 2
                        color: Qt.rgba(Tokens.brandPrimary.r, Tokens.brandPrimary.g, Tokens.brandPrimary.b, 0.12)
                        Text {
                            id: chip
                            anchors.centerIn: parent
                            text: parent.modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: Tokens.textPrimary
                        }
                    }
                }
                Text {
                    objectName: "moreMatches"
                    visible: text.length > 0
                    text: root.row.moreMatchesText
                    font.pixelSize: 10
                    color: Tokens.textSecondary
                }
            }
        }
        // A small switch that shows the state the row was built with and reports each flip; the caller
        // builds the row again with the state it keeps.
        AbstractButton {
            id: toggle
            objectName: "packageSwitch"
            readonly property bool isOn: root.row.isEnabled
            implicitWidth: 32
            implicitHeight: 18
            Accessible.role: Accessible.CheckBox
            Accessible.checkable: true
            Accessible.checked: isOn
            Accessible.name: root.row.name
            onClicked: root.row.toggle(!isOn)
            background: Rectangle {
                radius: height / 2
                color: toggle.isOn ? Tokens.brandPrimary : Tokens.fillTertiary
                Rectangle {
                    width: parent.height - 4
                    height: width
                    radius: width / 2
                    x: toggle.isOn ? parent.width - width - 2 : 2
                    y: 2
                    color: "white"
                }
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Tokens.separatorColor
    }
}
