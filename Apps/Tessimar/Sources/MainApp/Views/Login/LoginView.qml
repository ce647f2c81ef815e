import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import CommonUI

// The sign-in: the form on the left half (address, then the mailed code), the brand on the right half.
// Every state, text and action comes from `viewModel`; the page only lays it out.
Pane {
    id: root
    objectName: "loginView"
    required property var viewModel

    readonly property color brandStart: Qt.rgba(0.231, 0.51, 0.965, 1)
    readonly property color brandEnd: Qt.rgba(0.545, 0.361, 0.965, 1)
    readonly property color tertiaryText: Tokens.textTertiary
    readonly property color secondaryText: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                   palette.windowText.b, 0.7)
    readonly property bool onCodeStep: viewModel.step === 1

    implicitWidth: 1080
    implicitHeight: 640
    padding: 0

    Component.onCompleted: viewModel.appeared()
    Component.onDestruction: viewModel.disappeared()

    Connections {
        target: root.viewModel
        function onFocusRequested(field) {
            if (field === 0)
                emailField.forceActiveFocus()
            else
                codeField.forceActiveFocus()
        }
    }

    component FieldFrame: TextField {
        id: field
        font.pixelSize: 16
        padding: 16
        background: Rectangle {
            radius: 12
            color: Tokens.surfacePanelLight
            border.width: field.activeFocus ? 1.5 : 1
            border.color: field.activeFocus ? Qt.rgba(root.palette.highlight.r, root.palette.highlight.g,
                                                      root.palette.highlight.b, 0.6)
                                            : Qt.alpha(Tokens.separatorColor, field.hovered ? 0.6 : 0.3)
            Behavior on border.color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        }
    }

    component MainButton: Button {
        id: button
        property bool loading: false
        property bool ownDisabled: false
        enabled: !ownDisabled && !loading
        Layout.fillWidth: true
        implicitHeight: 46
        font.pixelSize: 15
        font.weight: Font.DemiBold
        contentItem: Item {
            BusyIndicator {
                anchors.centerIn: parent
                visible: button.loading
                running: visible
                height: 24
                width: 24
            }
            Label {
                anchors.centerIn: parent
                visible: !button.loading
                text: button.text
                font: button.font
                color: "white"
            }
        }
        background: Rectangle {
            radius: 12
            color: root.palette.highlight
            opacity: button.ownDisabled ? 0.4 : (button.hovered ? 0.85 : 1)
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        }
        HoverHandler { cursorShape: button.ownDisabled ? Qt.ArrowCursor : Qt.PointingHandCursor }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // The form side.
        Rectangle {
            Layout.preferredWidth: root.width / 2
            Layout.fillHeight: true
            color: Tokens.groupedBackground

            ColumnLayout {
                anchors.fill: parent
                anchors.leftMargin: 64
                anchors.rightMargin: 64
                anchors.topMargin: 48
                anchors.bottomMargin: 48
                spacing: 0

                Item { Layout.fillHeight: true }
                AnimatedLogoView {
                    objectName: "logo"
                    color: root.brandStart
                    size: 48
                    animated: false
                }
                Item { Layout.preferredHeight: 24 }
                Label {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: root.viewModel.text("login.title %@", [root.viewModel.productName])
                    font.pixelSize: 28
                    font.bold: true
                    wrapMode: Text.WordWrap
                }
                Item { Layout.preferredHeight: 4 }
                Label {
                    Layout.fillWidth: true
                    text: root.viewModel.text("login.subtitle")
                    font.pixelSize: 15
                    color: root.secondaryText
                    wrapMode: Text.WordWrap
                }
                Item { Layout.preferredHeight: 40 }

                // The address step.
                ColumnLayout {
                    objectName: "emailStep"
                    visible: !root.onCodeStep
                    Layout.fillWidth: true
                    spacing: 16

                    FieldFrame {
                        id: emailField
                        objectName: "emailField"
                        Layout.fillWidth: true
                        placeholderText: root.viewModel.text("login.email.placeholder")
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                        text: root.viewModel.email
                        onTextEdited: root.viewModel.editEmail(text)
                        onAccepted: root.viewModel.submitEmail()
                    }
                    Label {
                        objectName: "invalidEmailHint"
                        visible: root.viewModel.showsInvalidEmailHint
                        text: root.viewModel.text("login.error.invalidEmail")
                        font.pixelSize: 11
                        color: "red"
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 16
                        opacity: root.viewModel.isValidEmail ? 1 : 0
                        enabled: root.viewModel.isValidEmail
                        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

                        MainButton {
                            objectName: "sendButton"
                            text: root.viewModel.remainingSeconds > 0
                                  ? root.viewModel.text("login.resendCountdown %@", [root.viewModel.remainingSeconds])
                                  : root.viewModel.text("login.sendCode")
                            loading: root.viewModel.isSendingCode || root.viewModel.isProcessing
                            ownDisabled: root.viewModel.remainingSeconds > 0 || !root.viewModel.isValidEmail
                            onClicked: root.viewModel.sendCode(true)
                        }
                        LinkButton {
                            objectName: "haveCodeButton"
                            text: root.viewModel.text("login.haveCode")
                            color: root.tertiaryText
                            onClicked: root.viewModel.haveCode()
                        }
                    }
                }

                // The code step.
                ColumnLayout {
                    objectName: "codeStep"
                    visible: root.onCodeStep
                    Layout.fillWidth: true
                    spacing: 16

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: header.implicitHeight + 20
                        radius: 8
                        color: Tokens.surfacePanelLight
                        RowLayout {
                            id: header
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.rightMargin: 16
                            spacing: 4
                            Symbol {
                                objectName: "codeStepEnvelope"
                                name: "envelope.fill"
                                color: root.tertiaryText
                                Layout.preferredWidth: 12 * 26 / 20
                                Layout.preferredHeight: 12
                            }
                            Label {
                                objectName: "codeSentTo"
                                visible: root.viewModel.codeSent
                                text: root.viewModel.text("login.codeSentTo")
                                font.pixelSize: 13
                                color: root.secondaryText
                            }
                            Label {
                                objectName: "typedAddress"
                                text: root.viewModel.email
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                elide: Text.ElideMiddle
                                Layout.fillWidth: true
                            }
                            LinkButton {
                                objectName: "changeEmailButton"
                                text: root.viewModel.text("login.changeEmail")
                                onClicked: root.viewModel.goBackToEmail()
                            }
                        }
                    }
                    FieldFrame {
                        id: codeField
                        objectName: "codeField"
                        Layout.fillWidth: true
                        placeholderText: root.viewModel.text("login.code.placeholder")
                        inputMethodHints: Qt.ImhDigitsOnly
                        text: root.viewModel.code
                        onTextEdited: root.viewModel.editCode(text)
                        onAccepted: root.viewModel.submitCode()
                    }
                    MainButton {
                        objectName: "verifyButton"
                        text: root.viewModel.text("login.verify")
                        loading: root.viewModel.isProcessing
                        ownDisabled: !root.viewModel.isValidCode
                        onClicked: root.viewModel.verifyCode()
                    }
                    Label {
                        objectName: "resendCountdown"
                        visible: root.viewModel.remainingSeconds > 0
                        text: root.viewModel.text("login.resendCountdown %@", [root.viewModel.remainingSeconds])
                        font.pixelSize: 13
                        color: root.tertiaryText
                    }
                    LinkButton {
                        objectName: "resendButton"
                        visible: root.viewModel.remainingSeconds === 0
                        enabled: !root.viewModel.isSendingCode && !root.viewModel.isProcessing
                        text: root.viewModel.text("login.resendCode")
                        onClicked: root.viewModel.sendCode(false)
                    }
                    LinkButton {
                        objectName: "codeHelpButton"
                        text: root.viewModel.text("login.codeHelp.title")
                        onClicked: root.viewModel.openCodeHelp()
                    }
                }

                // The error banner.
                Rectangle {
                    objectName: "errorBanner"
                    visible: root.viewModel.hasError
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    implicitHeight: banner.implicitHeight + 24
                    radius: 8
                    color: Qt.rgba(1, 0.584, 0, 0.08)
                    RowLayout {
                        id: banner
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 8
                        Rectangle {
                            width: 14
                            height: 14
                            radius: 7
                            color: Qt.rgba(1, 0.584, 0, 1)
                            Label {
                                anchors.centerIn: parent
                                text: "!"
                                color: "white"
                                font.pixelSize: 10
                                font.bold: true
                            }
                        }
                        Label {
                            objectName: "errorMessage"
                            Layout.fillWidth: true
                            text: root.viewModel.errorMessage
                            font.pixelSize: 13
                            color: root.secondaryText
                            wrapMode: Text.WordWrap
                        }
                        LinkButton {
                            objectName: "contactSupportButton"
                            text: root.viewModel.text("login.error.contactSupport")
                            onClicked: root.viewModel.contactSupport()
                        }
                    }
                }

                Item { Layout.fillHeight: true }

                // The legal footer.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        Layout.fillWidth: true
                        text: root.viewModel.text("login.termsDisclaimer")
                        font.pixelSize: 11
                        color: root.tertiaryText
                        wrapMode: Text.WordWrap
                    }
                    RowLayout {
                        spacing: 8
                        LinkButton {
                            objectName: "privacyLink"
                            text: root.viewModel.text("login.privacy")
                            font.pixelSize: 11
                            color: root.tertiaryText
                            onClicked: root.viewModel.openPrivacyPolicy()
                        }
                        Label {
                            text: "\u00B7"
                            font.pixelSize: 11
                            color: root.tertiaryText
                        }
                        LinkButton {
                            objectName: "termsLink"
                            text: root.viewModel.text("login.terms")
                            font.pixelSize: 11
                            color: root.tertiaryText
                            onClicked: root.viewModel.openTerms()
                        }
                    }
                }
            }
        }

        // The brand side: the brand gradient from its top-leading to its bottom-trailing corner, and a white
        // glow from its centre (0.12 at 20 points out, nothing from 300 on).
        Shape {
            id: brand
            objectName: "brandSide"
            Layout.fillWidth: true
            Layout.fillHeight: true
            ShapePath {
                strokeColor: "transparent"
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: brand.width; y2: brand.height
                    GradientStop { position: 0; color: root.brandStart }
                    GradientStop { position: 1; color: root.brandEnd }
                }
                startX: 0; startY: 0
                PathLine { x: brand.width; y: 0 }
                PathLine { x: brand.width; y: brand.height }
                PathLine { x: 0; y: brand.height }
                PathLine { x: 0; y: 0 }
            }
            ShapePath {
                strokeColor: "transparent"
                fillGradient: RadialGradient {
                    centerX: brand.width / 2; centerY: brand.height / 2; centerRadius: 300
                    focalX: centerX; focalY: centerY; focalRadius: 20
                    GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.12) }
                    GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
                }
                startX: 0; startY: 0
                PathLine { x: brand.width; y: 0 }
                PathLine { x: brand.width; y: brand.height }
                PathLine { x: 0; y: brand.height }
                PathLine { x: 0; y: 0 }
            }
            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 24
                AnimatedLogoView {
                    objectName: "brandLogo"
                    Layout.alignment: Qt.AlignHCenter
                    color: "white"
                    size: 140
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: root.viewModel.text("login.slogan")
                        font.pixelSize: 24
                        font.weight: Font.DemiBold
                        color: "white"
                        wrapMode: Text.WordWrap
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: root.viewModel.text("login.sloganSubtitle")
                        font.pixelSize: 15
                        color: Qt.rgba(1, 1, 1, 0.7)
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }

    LinuxLoginCodeHelpSheet {
        viewModel: root.viewModel
        // A popup keeps the palette it was made with; the page's colours keep it in its scheme.
        textColor: root.palette.windowText
        surfaceColor: root.palette.window
        accentColor: root.palette.highlight
    }
}
