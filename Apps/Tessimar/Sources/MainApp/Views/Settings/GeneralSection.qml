import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The general card (a GeneralSettings): interface language, appearance, sound cues, start at login and
// the taskbar entry. A refused taskbar change springs back and shows its alert.
ColumnLayout {
    id: root
    objectName: "generalSectionContent"
    required property var settings
    readonly property var general: settings.general

    function localizedOptions(options) {
        return options.map(option => ({"label": root.settings.text(option.key), "value": option.value}))
    }

    spacing: 0

    SettingsRow {
        objectName: "languageRow"
        title: root.settings.text("settings.language.title")
        subtitle: root.settings.text("settings.language.subtitle")
        SettingsPicker {
            objectName: "languagePicker"
            Accessible.name: root.settings.text("settings.language.title")
            options: root.localizedOptions(root.general.languageOptions)
            value: root.general.selectedLanguage
            onChosen: value => root.general.selectedLanguage = value
        }
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "appearanceRow"
        title: root.settings.text("settings.appearance")
        subtitle: root.settings.text("settings.appearance.subtitle")
        SettingsSegmentedPicker {
            objectName: "appearancePicker"
            options: root.localizedOptions(root.general.appearanceOptions)
            value: root.general.appearance
            onChosen: value => root.general.appearance = value
        }
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "soundRow"
        title: root.settings.text("settings.soundFeedback")
        subtitle: root.settings.text("settings.soundFeedback.subtitle")
        SettingsSwitch {
            objectName: "soundSwitch"
            Accessible.name: root.settings.text("settings.soundFeedback")
            value: root.general.soundFeedbackEnabled
            onFlipped: wanted => root.general.soundFeedbackEnabled = wanted
        }
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "launchAtLoginRow"
        title: root.settings.text("settings.launchAtLogin.title")
        subtitle: root.settings.text("settings.launchAtLogin.subtitle %@", [root.settings.productName])
        SettingsSwitch {
            objectName: "launchAtLoginSwitch"
            Accessible.name: root.settings.text("settings.launchAtLogin.title")
            value: root.general.launchAtLogin
            onFlipped: wanted => root.general.launchAtLogin = wanted
        }
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "showInDockRow"
        title: root.settings.text("settings.showInDock.title")
        subtitle: root.settings.text("settings.showInDock.subtitle")
        SettingsSwitch {
            objectName: "orvo.settings.showInDock"
            Accessible.name: root.settings.text("settings.showInDock.title")
            value: root.general.showInDock
            onFlipped: wanted => root.general.updateDockVisibility(wanted)
        }
    }

    SettingsAlert {
        objectName: "dockVisibilityAlert"
        shown: root.general.showDockVisibilityError
        title: root.settings.text("settings.showInDock.error.title")
        message: root.settings.text("settings.showInDock.error.message")
        cancelText: root.settings.text("common.ok")
        onDismissed: root.general.dismissDockVisibilityError()
    }
}
