import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// One trigger action of the shortcuts card: its title and explanation, the primary recorder, the backup
// recorder while backups are on, and the action's switch. Titles and recorders dim while the action is
// off, and still record.
RowLayout {
    id: root
    required property string title
    required property string subtitle
    required property bool isEnabled
    required property var primaryRecorder
    required property var backupRecorder
    required property bool enableBackup
    property real animationDelay: 0
    signal enabledFlipped(bool wanted)

    readonly property real dimming: isEnabled ? 1 : 0.58

    Layout.fillWidth: true
    Layout.leftMargin: 38
    Layout.rightMargin: 16
    Layout.topMargin: 12
    Layout.bottomMargin: 12
    spacing: 16

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        opacity: root.dimming
        Text {
            objectName: "editorTitle"
            Layout.fillWidth: true
            text: root.title
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Tokens.textPrimary
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            text: root.subtitle
            font.pixelSize: 12
            color: Tokens.textSecondary
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
    }
    ShortcutRecorderView {
        objectName: "primaryRecorder"
        viewModel: root.primaryRecorder
        opacity: root.dimming
    }
    BackupColumnSlot {
        objectName: "backupSlot"
        shown: root.enableBackup
        delay: root.animationDelay
        opacity: root.dimming
        ShortcutRecorderView {
            objectName: "backupRecorder"
            anchors.right: parent.right
            viewModel: root.backupRecorder
        }
    }
    // Taking the backup recorder away ends its recording.
    onEnableBackupChanged: if (!enableBackup)
        backupRecorder.resetRecording()
    SettingsSwitch {
        objectName: "actionSwitch"
        Accessible.name: root.title
        value: root.isEnabled
        onFlipped: wanted => root.enabledFlipped(wanted)
    }
}
