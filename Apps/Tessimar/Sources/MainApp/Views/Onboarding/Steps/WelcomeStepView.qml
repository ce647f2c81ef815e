import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import OrvoKeyboard.Components
import "../Components"

// The first screen: a microphone badge, the title naming the product, three feature rows and the button
// that starts the setup; on the right a microphone with expanding rings over five softly pulsing bars.
Item {
    id: root
    objectName: "welcomeStepView"
    required property var onboarding
    property var viewModel: null
    signal next()

    component FeatureRow: Item {
        id: row
        required property string icon
        required property string title
        implicitHeight: Math.max(36, label.implicitHeight)
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 18
            color: Qt.alpha(Tokens.brandPrimary, 0.12)
            Symbol {
                anchors.centerIn: parent
                name: row.icon
                width: 16
                height: 16
                color: Tokens.brandPrimary
            }
        }
        Label {
            id: label
            x: 44
            width: parent.width - 44
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            font.pixelSize: 15
            color: Tokens.textSecondary
            wrapMode: Text.WordWrap
        }
    }

    SplitPanelLayout {
        anchors.fill: parent
        leftWidthRatio: 0.6
        rightWidthRatio: 0.4

        leftContent: ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 48
            anchors.rightMargin: 48
            anchors.topMargin: 32
            anchors.bottomMargin: 32
            spacing: 0

            Item { Layout.fillHeight: true }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 32
                Rectangle {
                    implicitWidth: 80
                    implicitHeight: 80
                    radius: 40
                    color: Qt.alpha(Tokens.brandPrimary, 0.12)
                    Symbol {
                        anchors.centerIn: parent
                        name: "mic.fill"
                        width: 24
                        height: 36
                        color: Tokens.brandPrimary
                    }
                }
                Label {
                    objectName: "welcomeTitle"
                    Layout.fillWidth: true
                    text: root.onboarding.text("onboarding.welcome.title %@", [root.onboarding.productName])
                    font.pixelSize: 28
                    font.bold: true
                    color: Tokens.textPrimary
                    wrapMode: Text.WordWrap
                }
                Label {
                    Layout.fillWidth: true
                    text: root.onboarding.text("onboarding.welcome.description")
                    font.pixelSize: 16
                    color: Tokens.textSecondary
                    wrapMode: Text.WordWrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: font.pixelSize * 1.2 + 5
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    spacing: 24
                    FeatureRow {
                        Layout.fillWidth: true
                        icon: "waveform"
                        title: root.onboarding.text("onboarding.welcome.feature.transcription")
                    }
                    FeatureRow {
                        Layout.fillWidth: true
                        icon: "sparkles"
                        title: root.onboarding.text("onboarding.welcome.feature.refinement")
                    }
                    FeatureRow {
                        Layout.fillWidth: true
                        icon: "keyboard"
                        title: root.onboarding.text("onboarding.welcome.feature.hotkeys")
                    }
                }
            }
            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                OnboardingPrimaryButton {
                    objectName: "getStartedButton"
                    title: root.onboarding.text("onboarding.button.getStarted")
                    onClicked: root.next()
                }
            }
        }

        rightContent: OnboardingRightPanel {
            anchors.fill: parent
            WelcomeAnimation {
                anchors.centerIn: parent
            }
        }
    }

    // The rings grow and fade out one after another, 0.4 s apart, once the view is on screen; they stand
    // still while the window cannot be seen.
    component WelcomeAnimation: Column {
        id: animation
        property bool isAnimating: false
        spacing: 32
        Component.onCompleted: isAnimating = true

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 160
            height: 160
            Repeater {
                model: 3
                Rectangle {
                    id: ring
                    required property int index
                    objectName: "welcomeRing" + index
                    anchors.centerIn: parent
                    width: 100 + 30 * index
                    height: width
                    radius: width / 2
                    color: "transparent"
                    border.width: 2
                    border.color: Qt.alpha(Tokens.brandPrimary, 0.3 - 0.1 * index)
                    scale: 0.8
                    SequentialAnimation {
                        running: animation.isAnimating
                        paused: running && !animation.WindowExposure.exposed
                        PauseAnimation { duration: 400 * ring.index }
                        SequentialAnimation {
                            loops: Animation.Infinite
                            ParallelAnimation {
                                NumberAnimation {
                                    target: ring; property: "scale"; from: 0.8; to: 1.2
                                    duration: 2000; easing.type: Easing.OutQuad
                                }
                                NumberAnimation {
                                    target: ring; property: "opacity"; from: 1; to: 0
                                    duration: 2000; easing.type: Easing.OutQuad
                                }
                            }
                        }
                    }
                }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 80
                height: 80
                radius: 40
                color: Tokens.brandPrimary
                Symbol {
                    anchors.centerIn: parent
                    name: "mic.fill"
                    width: 24
                    height: 36
                    color: "white"
                }
            }
        }
        WaveformBarsView {
            anchors.horizontalCenter: parent.horizontalCenter
            barHeights: [24, 40, 56, 40, 24]
            barWidth: 8
            spacing: 5
            color: Tokens.brandPrimary
            period: 2.0
            phaseStep: 0.1
        }
    }

    // Bars that swell and shrink between half and full height and opacity, each `phaseStep` ahead of the
    // one before, redrawn every frame from the time alone.
    component WaveformBarsView: Row {
        id: bars
        property var barHeights: []
        property real barWidth: 8
        property color color: "black"
        property real period: 2.0
        property real phaseStep: 0.1
        // Seconds since 1 January 2001, 00:00 UTC.
        property real time: Date.now() / 1000 - 978307200

        objectName: "welcomeBars"
        height: 56
        FrameAnimation {
            running: bars.visible && bars.WindowExposure.exposed
            onTriggered: bars.time = Date.now() / 1000 - 978307200
        }
        Repeater {
            model: bars.barHeights.length
            Rectangle {
                required property int index
                readonly property real level: 0.5 + 0.5 * (Math.sin(2 * Math.PI * (index * bars.phaseStep + bars.time)
                                                                    / bars.period) + 1) / 2
                objectName: "welcomeBar" + index
                anchors.verticalCenter: parent.verticalCenter
                width: bars.barWidth
                height: bars.barHeights[index] * level
                radius: bars.barWidth / 2
                color: bars.color
                opacity: level
            }
        }
    }
}
