import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "../Components"

// The two permissions, one card each, beside a picture of the desktop's privacy list with the program's
// two switches; once both are granted the picture gives way to three privacy assurances and Continue
// appears (there is no Continue before). The permission state is the onboarding's.
Item {
    id: root
    objectName: "permissionsStepView"
    required property var onboarding
    property var viewModel: null
    readonly property bool microphoneGranted: onboarding.permissions.microphoneGranted
    readonly property bool accessibilityGranted: onboarding.permissions.accessibilityGranted
    readonly property bool bothGranted: microphoneGranted && accessibilityGranted
    signal back()
    signal next()

    component PermissionCard: Rectangle {
        id: card
        required property bool isGranted
        required property string title
        required property string description
        signal allow()

        implicitHeight: cardContent.implicitHeight + 48
        radius: 12
        color: Tokens.surfacePanelLight
        border.width: 1
        border.color: Qt.alpha(Tokens.separatorColor, 0.3)

        ColumnLayout {
            id: cardContent
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 24
            anchors.rightMargin: card.isGranted ? 64 : 24
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: card.title
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Tokens.textPrimary
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                text: card.description
                font.pixelSize: 14
                color: Tokens.textSecondary
                wrapMode: Text.WordWrap
            }
            AbstractButton {
                objectName: "allowButton"
                visible: !card.isGranted
                Accessible.name: allowTitle.text
                Layout.topMargin: 4
                leftPadding: 16
                rightPadding: 16
                topPadding: 10
                bottomPadding: 10
                contentItem: Text {
                    id: allowTitle
                    text: root.onboarding.text("onboarding.permission.allow")
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: "white"
                }
                background: Rectangle { radius: 8; color: Tokens.brandPrimary }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                onClicked: card.allow()
            }
        }
        Symbol {
            objectName: "grantedMark"
            visible: card.isGranted
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark"
            width: 16
            height: 16
            color: Tokens.textPrimary
        }
    }

    component PrivacyFeatureRow: RowLayout {
        id: feature
        required property string icon
        required property string title
        required property string description
        spacing: 16
        Item {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 24
            implicitHeight: 24
            Symbol {
                anchors.centerIn: parent
                name: feature.icon
                width: 20
                height: 20
                color: Tokens.brandPrimary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                Layout.fillWidth: true
                text: feature.title
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Tokens.brandPrimary
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                text: feature.description
                font.pixelSize: 14
                color: Tokens.textSecondary
                wrapMode: Text.WordWrap
            }
        }
    }

    component PermissionRow: RowLayout {
        id: permissionRow
        required property string title
        required property string symbol
        required property bool granted
        spacing: 10
        Item {
            implicitWidth: 24
            implicitHeight: 24
            Symbol {
                anchors.centerIn: parent
                name: permissionRow.symbol
                width: 17
                height: 17
                color: Tokens.brandPrimary
            }
        }
        ColumnLayout {
            spacing: 4
            Label {
                text: permissionRow.title
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Tokens.textPrimary
            }
            Label {
                text: root.onboarding.productName
                font.pixelSize: 11
                color: Tokens.textSecondary
            }
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
        OnboardingSwitch {
            objectName: "mockSwitch"
            on: permissionRow.granted
            pictureOnly: true
            scale: 0.8
        }
    }

    SplitPanelLayout {
        anchors.fill: parent
        leftWidthRatio: 0.6
        rightWidthRatio: 0.4

        leftContent: ColumnLayout {
            anchors.fill: parent
            spacing: 0
            Item {
                visible: root.bothGranted
                Layout.preferredHeight: 52
            }
            OnboardingBackButton {
                visible: !root.bothGranted
                Layout.leftMargin: 16
                Layout.topMargin: 24
                title: root.onboarding.text("onboarding.button.back")
                onClicked: root.back()
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 32
                spacing: 32
                Item { Layout.fillHeight: true }
                Label {
                    objectName: "permissionsTitle"
                    Layout.fillWidth: true
                    text: root.bothGranted ? root.onboarding.text("onboarding.permissions.thankYouTitle")
                                           : root.onboarding.text("onboarding.permissions.setupTitle %@",
                                                                  [root.onboarding.productName])
                    font.pixelSize: 28
                    font.bold: true
                    color: Tokens.textPrimary
                    wrapMode: Text.WordWrap
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    PermissionCard {
                        objectName: "accessibilityCard"
                        Layout.fillWidth: true
                        isGranted: root.accessibilityGranted
                        title: root.onboarding.text("onboarding.accessibility.cardTitle %@", [root.onboarding.productName])
                        description: root.onboarding.text("onboarding.accessibility.cardDescription %@",
                                                          [root.onboarding.productName])
                        onAllow: root.onboarding.permissions.requestAccessibilityPermission()
                    }
                    PermissionCard {
                        objectName: "microphoneCard"
                        Layout.fillWidth: true
                        isGranted: root.microphoneGranted
                        title: root.onboarding.text("onboarding.microphone.cardTitle %@", [root.onboarding.productName])
                        description: root.onboarding.text("onboarding.microphone.cardDescription %@",
                                                          [root.onboarding.productName])
                        onAllow: root.onboarding.permissions.requestMicrophonePermission()
                    }
                }
                Item { Layout.fillHeight: true }
                RowLayout {
                    visible: root.bothGranted
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    OnboardingPrimaryButton {
                        objectName: "continueButton"
                        title: root.onboarding.text("onboarding.button.continue")
                        onClicked: root.next()
                    }
                }
            }
        }

        rightContent: OnboardingRightPanel {
            anchors.fill: parent

            ColumnLayout {
                objectName: "privacyFeatures"
                visible: root.bothGranted
                anchors.fill: parent
                anchors.margins: 32
                spacing: 32
                Item { Layout.fillHeight: true }
                PrivacyFeatureRow {
                    Layout.fillWidth: true
                    icon: "shield.checkered"
                    title: root.onboarding.text("onboarding.privacy.zeroRetention.title")
                    description: root.onboarding.text("onboarding.privacy.zeroRetention.description")
                }
                PrivacyFeatureRow {
                    Layout.fillWidth: true
                    icon: "xmark.shield"
                    title: root.onboarding.text("onboarding.privacy.noStorage.title")
                    description: root.onboarding.text("onboarding.privacy.noStorage.description")
                }
                PrivacyFeatureRow {
                    Layout.fillWidth: true
                    icon: "desktopcomputer"
                    title: root.onboarding.text("onboarding.privacy.local.title")
                    description: root.onboarding.text("onboarding.privacy.local.description")
                }
                Item { Layout.fillHeight: true }
            }

            // The desktop's privacy list with the program's two entries; the switches only mirror the state.
            Rectangle {
                objectName: "permissionDemo"
                visible: !root.bothGranted
                anchors.centerIn: parent
                width: Math.min(320, parent.width - 64)
                height: demoColumn.implicitHeight
                radius: 14
                color: Tokens.cardBackground
                border.width: 1
                border.color: Qt.alpha(Tokens.separatorColor, 0.5)
                enabled: false
                Accessible.ignored: true
                clip: true

                ColumnLayout {
                    id: demoColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0
                    DesktopWindowTitleBar {
                        objectName: "demoTitleBar"
                        Layout.fillWidth: true
                        horizontalPadding: 16
                        verticalPadding: 16
                        color: Qt.alpha(Tokens.fillTertiary, 0.4)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: 24
                        spacing: 24
                        Label {
                            Layout.fillWidth: true
                            text: root.onboarding.text("onboarding.mockSettings.privacySecurity")
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: Tokens.textPrimary
                            wrapMode: Text.WordWrap
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: list.implicitHeight
                            radius: 10
                            color: Qt.alpha(Tokens.fillTertiary, 0.3)
                            ColumnLayout {
                                id: list
                                anchors.left: parent.left
                                anchors.right: parent.right
                                spacing: 0
                                PermissionRow {
                                    objectName: "accessibilityRow"
                                    Layout.fillWidth: true
                                    Layout.margins: 12
                                    title: root.onboarding.text("onboarding.mockSettings.accessibility")
                                    symbol: "accessibility"
                                    granted: root.accessibilityGranted
                                }
                                Rectangle {
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 44
                                    implicitHeight: 1
                                    color: Tokens.separatorColor
                                }
                                PermissionRow {
                                    objectName: "microphoneRow"
                                    Layout.fillWidth: true
                                    Layout.margins: 12
                                    title: root.onboarding.text("onboarding.mockSettings.microphone")
                                    symbol: "mic"
                                    granted: root.microphoneGranted
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
