import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// A segmented control over `options` ([{"label", "value"}]): the segment of `value` is selected, and a
// press reports its value through `chosen`.
Rectangle {
    id: root
    required property var options
    required property string value
    signal chosen(string value)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: segments.implicitHeight + 4
    radius: 6
    color: Tokens.fillTertiary
    border.width: 1
    border.color: Tokens.separator

    RowLayout {
        id: segments
        anchors.centerIn: parent
        spacing: 0
        Repeater {
            model: root.options
            AbstractButton {
                id: segment
                required property var modelData
                readonly property bool selected: modelData.value === root.value
                objectName: "segment-" + modelData.value
                checkable: false
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.label
                Accessible.checked: selected
                implicitWidth: label.implicitWidth + 24
                implicitHeight: label.implicitHeight + 8
                onClicked: root.chosen(modelData.value)
                background: Rectangle {
                    radius: 5
                    color: segment.selected ? Tokens.cardBackground : "transparent"
                    border.width: segment.selected ? 1 : 0
                    border.color: Tokens.separator
                }
                contentItem: Text {
                    id: label
                    text: segment.modelData.label
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 12
                    font.weight: segment.selected ? Font.Medium : Font.Normal
                    color: Tokens.textPrimary
                }
            }
        }
    }
}
