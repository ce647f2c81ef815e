import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The read-only sibling of ShortcutEditorRow: an action's shortcuts as text, and its switch when
// `hasSwitch` (disabled when `isToggleDisabled`), or an empty column of the switch's width.
RowLayout {
    id: root
    required property string title
    required property string subtitle
    property bool hasSwitch: false
    property bool isEnabled: true
    property bool isToggleDisabled: false
    required property string primaryText
    required property string backupText
    required property bool enableBackup
    signal enabledFlipped(bool wanted)

    Layout.fillWidth: true
    Layout.leftMargin: 38
    Layout.rightMargin: 16
    Layout.topMargin: 12
    Layout.bottomMargin: 12
    spacing: 16

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        opacity: root.hasSwitch && !root.isEnabled ? 0.58 : 1
        Text {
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
    ShortcutDisplayCapsule {
        objectName: "primaryCapsule"
        text: root.primaryText
        opacity: root.hasSwitch && !root.isEnabled ? 0.58 : 1
    }
    BackupColumnSlot {
        shown: root.enableBackup
        opacity: root.hasSwitch && !root.isEnabled ? 0.58 : 1
        ShortcutDisplayCapsule {
            objectName: "backupCapsule"
            text: root.backupText
        }
    }
    SettingsSwitch {
        objectName: "infoSwitch"
        visible: root.hasSwitch
        enabled: !root.isToggleDisabled
        Accessible.name: root.title
        value: root.isEnabled
        onFlipped: wanted => root.enabledFlipped(wanted)
    }
    Item {
        visible: !root.hasSwitch
        Layout.preferredWidth: 44
        Accessible.ignored: true
    }
}
