import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The e-mail practice: a message body dictated into a compose form, on the plain panel surface. The router
// never shows it.
PracticeFrame {
    id: screen
    objectName: "transcriptionEmailStepView"
    tinted: false

    component ComposeRow: RowLayout {
        id: row
        required property string label
        required property string value
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 0
        Text {
            Layout.preferredWidth: 60
            text: row.label
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Tokens.textSecondary
        }
        Text {
            Layout.fillWidth: true
            text: row.value
            font.pixelSize: 13
            color: Tokens.textPrimary
            elide: Text.ElideRight
        }
    }

    windowContent: ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ComposeRow {
            label: screen.viewModel.extras[0]
            value: screen.viewModel.extras[1]
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Tokens.separatorColor }
        ComposeRow {
            label: screen.viewModel.extras[2]
            value: screen.viewModel.extras[3]
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Tokens.separatorColor }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            PracticeField {
                placeholderText: screen.viewModel.placeholder
                minimumLines: screen.viewModel.minimumLines
            }
        }
    }
}
