import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The first practice: a list dictated into a mock editor, with a status line under it that waits for the
// trigger and turns to done at the helper's first finished dictation.
PracticeFrame {
    id: screen
    objectName: "transcriptionListStepView"

    windowContent: ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            PracticeField {
                placeholderText: screen.viewModel.placeholder
                minimumLines: screen.viewModel.minimumLines
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Tokens.separatorColor
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: status.implicitHeight + 16
            Rectangle {
                id: status
                objectName: "practiceStatus"
                readonly property bool done: screen.viewModel.hasCompletedAction
                readonly property color ink: done ? Tokens.textPrimary : Tokens.textSecondary
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(statusRow.implicitWidth + 20, parent.width - 32)
                implicitHeight: statusRow.implicitHeight + 12
                radius: height / 2
                color: Tokens.fillTertiary
                Row {
                    id: statusRow
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: status.done ? "checkmark" : "keyboard"
                        width: status.done ? 12 : 14
                        height: 12
                        color: status.ink
                    }
                    Text {
                        objectName: "statusText"
                        // A plain Text is not in the accessibility tree; screen readers announce the change.
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, status.parent.width - 32 - 20 - 20)
                        text: screen.viewModel.statusText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: status.ink
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 11
                    }
                }
            }
        }
    }
}
