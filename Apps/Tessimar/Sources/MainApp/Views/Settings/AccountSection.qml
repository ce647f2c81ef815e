import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The account card: the signed-in address with the sign-out link under the title, then the card that
// points to the other platforms. The sign-out asks first; a failed one shows its error.
ColumnLayout {
    id: root
    objectName: "accountSectionContent"
    required property var settings
    readonly property var account: settings.account

    spacing: 0

    SettingsRow {
        objectName: "emailRow"
        title: root.settings.text("settings.account.email")
        footnote: logoutLink
        Text {
            objectName: "accountEmail"
            text: root.account.email
            font.pixelSize: 13
            color: Tokens.textSecondary
        }
    }
    SettingsDivider {}
    RowLayout {
        objectName: "promoRow"
        Layout.fillWidth: true
        Layout.leftMargin: 38
        Layout.rightMargin: 16
        Layout.topMargin: 16
        Layout.bottomMargin: 16
        spacing: 12
        CrossPlatformPromoCardView {
            card: root.settings.promo
            settings: root.settings
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 16
        }
    }

    Component {
        id: logoutLink
        AbstractButton {
            objectName: "logoutButton"
            text: root.settings.text("settings.account.logout")
            topPadding: 4
            bottomPadding: 4
            leftPadding: 0
            rightPadding: 0
            Accessible.name: text
            background: null
            contentItem: Text {
                text: parent.text
                font.pixelSize: 12
                color: Tokens.textSecondary
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            onClicked: root.account.requestLogout()
        }
    }

    SettingsAlert {
        objectName: "logoutAlert"
        shown: root.account.showLogoutAlert
        title: root.settings.text("settings.account.logout.alert.title")
        message: root.settings.text("settings.account.logout.alert.message")
        cancelText: root.settings.text("common.cancel")
        confirmText: root.settings.text("settings.account.logout.alert.confirm")
        onConfirmed: root.account.confirmLogout()
        onDismissed: root.account.cancelLogout()
    }
    SettingsAlert {
        objectName: "logoutErrorAlert"
        shown: root.account.logoutError !== ""
        title: root.settings.text("settings.account.logout.alert.title")
        message: root.account.logoutError
        cancelText: root.settings.text("common.ok")
        onDismissed: root.account.dismissLogoutError()
    }
}
