import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The about card (an AboutSettings): the version and build, the update check, the product's web pages in
// the interface language, the feedback mail and the onboarding's reset behind a confirmation.
ColumnLayout {
    id: root
    objectName: "aboutSectionContent"
    required property var settings
    readonly property var about: settings.about

    spacing: 0

    component LinkRow: SettingsRow {
        id: row
        required property string symbol
        required property string label
        required property url target
        SettingsPillButton {
            objectName: row.objectName + "Link"
            symbol: row.symbol
            text: row.label
            onClicked: root.about.openLink(row.target)
        }
    }

    SettingsRow {
        objectName: "versionRow"
        title: root.settings.text("settings.version")
        Text {
            objectName: "versionText"
            text: root.about.versionText
            font.family: "monospace"
            font.pixelSize: 13
            color: Tokens.textSecondary
        }
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "updatesRow"
        title: root.settings.text("settings.updates.title")
        SettingsPillButton {
            objectName: "checkForUpdatesButton"
            symbol: "arrow.triangle.2.circlepath"
            text: root.settings.text("settings.updates.checkNow")
            enabled: root.about.canCheckForUpdates
            onClicked: root.about.checkForUpdates()
        }
    }
    SettingsDivider {}
    LinkRow {
        objectName: "releaseHistoryRow"
        title: root.settings.text("settings.releaseHistory.title")
        symbol: "arrow.up.right"
        label: root.settings.text("settings.releaseHistory.title")
        target: root.about.releasesUrl
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "feedbackRow"
        title: root.settings.text("settings.feedback.title")
        SettingsPillButton {
            objectName: "feedbackButton"
            symbol: "envelope"
            text: root.settings.text("settings.feedback.button")
            onClicked: root.about.sendFeedback()
        }
    }
    SettingsDivider {}
    LinkRow {
        objectName: "websiteRow"
        title: root.settings.text("settings.website")
        symbol: "globe"
        label: root.settings.text("settings.website.button")
        target: root.about.websiteUrl
    }
    SettingsDivider {}
    LinkRow {
        objectName: "supportRow"
        title: root.settings.text("settings.support")
        symbol: "questionmark.circle"
        label: root.settings.text("settings.support.button")
        target: root.about.supportUrl
    }
    SettingsDivider {}
    LinkRow {
        objectName: "privacyRow"
        title: root.settings.text("settings.privacy")
        symbol: "hand.raised"
        label: root.settings.text("settings.privacy.button")
        target: root.about.privacyUrl
    }
    SettingsDivider {}
    LinkRow {
        objectName: "termsRow"
        title: root.settings.text("settings.terms")
        symbol: "doc.text"
        label: root.settings.text("settings.terms.button")
        target: root.about.termsUrl
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "resetOnboardingRow"
        title: root.settings.text("settings.resetOnboarding.title")
        subtitle: root.settings.text("settings.resetOnboarding.subtitle")
        SettingsPillButton {
            objectName: "resetOnboardingButton"
            symbol: "arrow.counterclockwise"
            text: root.settings.text("settings.resetOnboarding.button")
            onClicked: root.about.requestResetOnboarding()
        }
    }

    SettingsAlert {
        objectName: "resetOnboardingAlert"
        shown: root.about.showResetOnboardingAlert
        title: root.settings.text("settings.resetOnboarding.alert.title")
        message: root.settings.text("settings.resetOnboarding.alert.message")
        cancelText: root.settings.text("common.cancel")
        confirmText: root.settings.text("settings.resetOnboarding.alert.confirm")
        onConfirmed: root.about.confirmResetOnboarding()
        onDismissed: root.about.cancelResetOnboarding()
    }
}
