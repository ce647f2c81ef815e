import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The helper row of the sidebar: shown only while the helper does not run, with the button that starts
// it.
RowLayout {
    id: row
    required property var sidebar
    readonly property var status: sidebar.helperStatus

    visible: status.isRowShown
    spacing: Spacing.sm

    Rectangle {
        objectName: "helperStatusDot"
        implicitWidth: 8
        implicitHeight: 8
        radius: 4
        color: Tokens.statusWarning
    }
    Label {
        objectName: "helperNotRunning"
        Layout.fillWidth: true
        text: row.sidebar.text("helper.notRunning")
        color: Tokens.textSecondary
        font.pixelSize: 11
        wrapMode: Text.WordWrap
    }
    Button {
        objectName: "launchHelperButton"
        text: row.sidebar.text("helper.launch")
        font.pixelSize: 11
        padding: 4
        leftPadding: 10
        rightPadding: 10
        onClicked: row.status.launchHelper()
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }
}
