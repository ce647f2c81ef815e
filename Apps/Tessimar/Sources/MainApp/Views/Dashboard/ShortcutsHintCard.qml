import QtQuick
import QtQuick.Layouts
import CommonUI

// The strip of shortcut hints: each action's icon, title and key caps, side by side with thin dividers
// between them. `hints` is a ShortcutsHintCardViewModel.
Rectangle {
    id: root
    objectName: "shortcutsHintCard"
    required property var hints

    implicitHeight: row.implicitHeight + 32
    radius: CornerRadius.large
    color: Qt.rgba(Tokens.textPrimary.r, Tokens.textPrimary.g, Tokens.textPrimary.b, 0.05 * 0.8)

    function tint(name) {
        switch (name) {
        case "blue": return Tokens.statusInfo
        case "orange": return Tokens.statusWarning
        case "purple": return Tokens.standardPurple
        }
        return Tokens.textSecondary
    }

    // The items share the width equally, each centred in its share, a divider opening every share but the
    // first.
    Item {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        // Every item is as tall as the first; the count changes once the items exist.
        implicitHeight: Math.max(36, items.count > 0 && items.itemAt(0) ? items.itemAt(0).contentHeight : 0)

        Repeater {
            id: items
            model: root.hints.items
            Item {
                id: group
                required property var modelData
                required property int index
                objectName: "shortcutHint"
                x: index * width
                width: row.width / Math.max(1, items.count)
                height: row.height
                readonly property real contentHeight: item.implicitHeight

                Rectangle {
                    objectName: "hintDivider"
                    visible: group.index > 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: 1
                    height: 36
                    radius: 0.5
                    color: Qt.rgba(Tokens.textPrimary.r, Tokens.textPrimary.g, Tokens.textPrimary.b, 0.18)
                }
                ColumnLayout {
                    id: item
                    anchors.centerIn: parent
                    spacing: 8
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 5
                        Symbol {
                            Layout.preferredWidth: 12
                            Layout.preferredHeight: 12
                            name: group.modelData.icon
                            color: {
                                const tint = root.tint(group.modelData.tint)
                                return Qt.rgba(tint.r, tint.g, tint.b, tint.a * 0.65)
                            }
                        }
                        Text {
                            objectName: "hintTitle"
                            text: group.modelData.title
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Qt.rgba(Tokens.textPrimary.r, Tokens.textPrimary.g, Tokens.textPrimary.b, 0.8)
                        }
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 5
                        Repeater {
                            model: group.modelData.keys
                            RowLayout {
                                id: key
                                required property string modelData
                                required property int index
                                spacing: 5
                                Text {
                                    objectName: "keyJoiner"
                                    visible: key.index > 0
                                    text: "+"
                                    font.pixelSize: 10
                                    font.weight: Font.Medium
                                    color: Tokens.textTertiary
                                }
                                ShortcutKeyCap {
                                    label: key.modelData
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
