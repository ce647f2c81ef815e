import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// Numbered instruction rows: "1.", "2.", ... in a narrow column beside each already localised text.
ColumnLayout {
    id: root
    required property var rows

    Repeater {
        model: root.rows
        RowLayout {
            id: row
            required property string modelData
            required property int index
            objectName: "stepRow" + index
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.preferredWidth: 22
                Layout.alignment: Qt.AlignTop
                text: (row.index + 1) + "."
                font.pixelSize: 15
                font.weight: Font.Medium
                color: Tokens.textSecondary
            }
            Label {
                objectName: "stepText"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                text: row.modelData
                font.pixelSize: 15
                color: Tokens.textPrimary
                wrapMode: Text.WordWrap
            }
        }
    }
}
