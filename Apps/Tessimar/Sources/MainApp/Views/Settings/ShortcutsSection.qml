import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The shortcuts card (a ShortcutSettings): the column headers while backups are on, the three trigger
// actions with their recorders and switches, middle-mouse hands-free, the accessibility guidance while the
// helper has not reported the permission granted, voice edit (the voice-input keys, no recorder of its
// own), the cancel key, the error line of a refused change, the backup switch and the reset.
ColumnLayout {
    id: root
    objectName: "shortcutsSectionContent"
    required property var settings
    readonly property var shortcuts: settings.shortcuts

    spacing: 0

    RowLayout {
        objectName: "shortcutColumnHeaders"
        visible: root.shortcuts.enableBackupShortcuts
        Layout.fillWidth: true
        Layout.leftMargin: 38
        Layout.rightMargin: 16
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 16
        Text {
            Layout.fillWidth: true
            text: root.settings.text("settings.shortcuts.column.action")
            font.pixelSize: 11
            color: Tokens.textSecondary
        }
        Text {
            Layout.preferredWidth: 144
            text: root.settings.text("settings.shortcuts.column.primary")
            font.pixelSize: 11
            color: Tokens.textSecondary
        }
        BackupColumnSlot {
            shown: root.shortcuts.enableBackupShortcuts
            Text {
                objectName: "backupColumnHeader"
                width: 144
                text: root.settings.text("settings.shortcuts.column.backup")
                font.pixelSize: 11
                color: Tokens.textSecondary
            }
        }
        Item { Layout.preferredWidth: 44 }
    }

    ShortcutEditorRow {
        objectName: "voiceInputRow"
        title: root.settings.text("settings.shortcuts.voiceInput.title")
        subtitle: root.settings.text("settings.shortcuts.voiceInput.subtitle")
        isEnabled: root.shortcuts.voiceInputShortcutEnabled
        primaryRecorder: root.shortcuts.voiceInputPrimaryRecorder
        backupRecorder: root.shortcuts.voiceInputBackupRecorder
        enableBackup: root.shortcuts.enableBackupShortcuts
        animationDelay: 0.03
        onEnabledFlipped: wanted => root.shortcuts.setShortcutEnabled("voiceInput", wanted)
    }
    SettingsDivider {}
    ShortcutEditorRow {
        objectName: "handsFreeRow"
        title: root.settings.text("settings.shortcuts.handsFree.title")
        subtitle: root.settings.text("settings.shortcuts.handsFree.subtitle")
        isEnabled: root.shortcuts.handsFreeShortcutEnabled
        primaryRecorder: root.shortcuts.handsFreePrimaryRecorder
        backupRecorder: root.shortcuts.handsFreeBackupRecorder
        enableBackup: root.shortcuts.enableBackupShortcuts
        animationDelay: 0.06
        onEnabledFlipped: wanted => root.shortcuts.setShortcutEnabled("handsFree", wanted)
    }
    SettingsRow {
        objectName: "middleMouseRow"
        title: root.settings.text("settings.shortcuts.middleMouse.title")
        subtitle: root.settings.text("settings.shortcuts.middleMouse.subtitle")
        headerIconOffset: 22 + 16
        enabled: root.shortcuts.handsFreeShortcutEnabled
        opacity: enabled ? 1 : 0.5
        SettingsSwitch {
            objectName: "middleMouseSwitch"
            Accessible.name: root.settings.text("settings.shortcuts.middleMouse.title")
            value: root.shortcuts.middleMouseHandsFreeEnabled
            onFlipped: wanted => root.shortcuts.setMiddleMouseHandsFreeEnabled(wanted)
        }
    }
    RowLayout {
        objectName: "accessibilityGuidance"
        visible: root.shortcuts.showsAccessibilityGuidance
        Layout.fillWidth: true
        Layout.leftMargin: 38
        Layout.rightMargin: 16
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 8
            Symbol {
                name: "info.circle"
                color: Tokens.textSecondary
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 12
                Layout.preferredHeight: 12
            }
            Text {
                Layout.fillWidth: true
                text: root.settings.text("settings.shortcuts.accessibilityNote")
                font.pixelSize: 11
                color: Tokens.textSecondary
                wrapMode: Text.WordWrap
            }
        }
        SettingsPillButton {
            objectName: "openAccessibilityButton"
            symbol: "lock.shield"
            text: root.settings.text("settings.shortcuts.openAccessibility")
            onClicked: root.shortcuts.openAccessibilitySettings()
        }
    }
    SettingsDivider {}
    ShortcutEditorRow {
        objectName: "translationRow"
        title: root.settings.text("settings.shortcuts.translate.title")
        subtitle: root.settings.text("settings.shortcuts.translate.subtitle")
        isEnabled: root.shortcuts.translationShortcutEnabled
        primaryRecorder: root.shortcuts.translationPrimaryRecorder
        backupRecorder: root.shortcuts.translationBackupRecorder
        enableBackup: root.shortcuts.enableBackupShortcuts
        animationDelay: 0.09
        onEnabledFlipped: wanted => root.shortcuts.setShortcutEnabled("translation", wanted)
    }
    SettingsDivider {}
    ShortcutInfoRow {
        objectName: "voiceEditRow"
        title: root.settings.text("keyboard.voiceEdit.title")
        subtitle: root.settings.text("settings.shortcuts.voiceEdit.subtitle")
        hasSwitch: true
        isEnabled: root.shortcuts.effectiveVoiceEditShortcutEnabled
        isToggleDisabled: !root.shortcuts.voiceInputShortcutEnabled
        primaryText: root.shortcuts.voiceEditPrimaryText
        backupText: root.shortcuts.voiceEditBackupText
        enableBackup: root.shortcuts.enableBackupShortcuts
        onEnabledFlipped: wanted => root.shortcuts.setVoiceEditShortcutEnabled(wanted)
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "cancelRow"
        title: root.settings.text("settings.shortcuts.cancel.title")
        subtitle: root.settings.text("settings.shortcuts.cancel.subtitle")
        RowLayout {
            spacing: 16
            ShortcutRecorderView {
                objectName: "cancelRecorder"
                viewModel: root.shortcuts.cancelRecorder
            }
            // They keep the recorder under the primary column.
            Item {
                objectName: "cancelBackupPlaceholder"
                visible: root.shortcuts.enableBackupShortcuts
                Layout.preferredWidth: 144
                Layout.preferredHeight: 1
                Accessible.ignored: true
            }
            Item {
                Layout.preferredWidth: 44
                Layout.preferredHeight: 1
                Accessible.ignored: true
            }
        }
    }
    SettingsDivider {}
    RowLayout {
        objectName: "shortcutErrorLine"
        visible: root.shortcuts.shortcutToggleError !== ""
        Layout.fillWidth: true
        Layout.leftMargin: 38
        Layout.rightMargin: 16
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 8
        Symbol {
            name: "exclamationmark.triangle.fill"
            color: Tokens.statusError
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 13
            Layout.preferredHeight: 12
        }
        Text {
            objectName: "shortcutErrorText"
            Layout.fillWidth: true
            text: root.shortcuts.shortcutToggleError
            font.pixelSize: 11
            color: Tokens.statusError
            wrapMode: Text.WordWrap
        }
    }
    SettingsRow {
        objectName: "enableBackupRow"
        title: root.settings.text("settings.shortcuts.enableBackup.title")
        subtitle: root.settings.text("settings.shortcuts.enableBackup.subtitle")
        SettingsSwitch {
            objectName: "enableBackupSwitch"
            Accessible.name: root.settings.text("settings.shortcuts.enableBackup.title")
            value: root.shortcuts.enableBackupShortcuts
            onFlipped: wanted => root.shortcuts.setEnableBackupShortcuts(wanted)
        }
    }
    SettingsDivider {}
    RowLayout {
        objectName: "resetShortcutsRow"
        Layout.fillWidth: true
        Layout.leftMargin: 38
        Layout.rightMargin: 16
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: root.settings.text("settings.shortcuts.customizeTitle")
                font.pixelSize: 14
                color: Tokens.textPrimary
                wrapMode: Text.WordWrap
            }
            Text {
                Layout.fillWidth: true
                text: root.settings.text("settings.shortcuts.customizeNote")
                font.pixelSize: 12
                color: Tokens.textSecondary
                wrapMode: Text.WordWrap
            }
        }
        SettingsPillButton {
            objectName: "resetShortcutsButton"
            text: root.settings.text("settings.shortcuts.resetToDefaults")
            onClicked: root.shortcuts.requestResetShortcuts()
        }
    }

    SettingsAlert {
        objectName: "resetShortcutsAlert"
        shown: root.shortcuts.showResetShortcutsAlert
        title: root.settings.text("settings.shortcuts.resetToDefaults.alert.title")
        message: root.settings.text("settings.shortcuts.resetToDefaults.alert.message")
        cancelText: root.settings.text("common.cancel")
        confirmText: root.settings.text("settings.shortcuts.resetToDefaults.alert.confirm")
        onConfirmed: root.shortcuts.resetShortcutsToDefaults()
        onDismissed: root.shortcuts.cancelResetShortcuts()
    }
}
