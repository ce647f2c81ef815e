import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The data-controls card: the link to the data-controls page and, while an account is signed in, its
// deletion behind a confirmation. While the request runs the button shows progress and takes no clicks.
ColumnLayout {
    id: root
    objectName: "dataControlsSectionContent"
    required property var settings
    readonly property var account: settings.account

    spacing: 0

    SettingsRow {
        objectName: "dataControlsRow"
        title: root.settings.text("settings.dataControls.learnMore")
        subtitle: root.settings.text("settings.dataControls.learnMore.subtitle")
        SettingsPillButton {
            objectName: "dataControlsLink"
            symbol: "arrow.up.right"
            text: root.settings.text("settings.dataControls.viewDetails")
            onClicked: root.settings.about.openLink(root.settings.about.dataControlsUrl)
        }
    }
    SettingsDivider {
        objectName: "deleteAccountDivider"
        visible: root.account.isLoggedIn
    }
    SettingsRow {
        objectName: "deleteAccountRow"
        visible: root.account.isLoggedIn
        title: root.settings.text("ios.account.delete")
        subtitle: root.settings.text("ios.account.delete.subtitle")
        SettingsPillButton {
            objectName: "deleteAccountButton"
            destructive: true
            busy: root.account.isProcessing
            enabled: !root.account.isProcessing
            text: root.settings.text("ios.account.delete.confirm.action")
            onClicked: root.account.requestDeleteAccount()
        }
    }

    SettingsAlert {
        objectName: "deleteAccountAlert"
        shown: root.account.showDeleteConfirmation
        title: root.settings.text("ios.account.delete.confirm.title")
        message: root.settings.text("ios.account.delete.confirm.message")
        cancelText: root.settings.text("common.cancel")
        confirmText: root.settings.text("ios.account.delete.confirm.action")
        onConfirmed: root.account.confirmDeleteAccount()
        onDismissed: root.account.cancelDeleteAccount()
    }
    SettingsAlert {
        objectName: "deleteAccountErrorAlert"
        shown: root.account.deleteError !== ""
        title: root.settings.text("ios.account.delete.error.title")
        message: root.account.deleteError
        cancelText: root.settings.text("common.ok")
        onDismissed: root.account.dismissDeleteError()
    }
}
