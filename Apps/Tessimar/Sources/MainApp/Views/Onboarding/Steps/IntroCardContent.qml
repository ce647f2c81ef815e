import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import CommonUI
import OrvoKeyboard.Components
import "../Components"

// An intro card (`viewModel`, an IntroCardModel): the back button, a looping picture, the title, the
// description and the button that goes on, centred on the card background with a faint accent glow. The
// picture rests until the card is shown and then moves, each part reversing on every repeat; it stands
// still while the window cannot be seen.
Item {
    id: root
    required property var onboarding
    required property var viewModel
    property bool isAnimating: false
    signal back()
    signal next()

    Component.onCompleted: isAnimating = true

    Rectangle {
        anchors.fill: parent
        color: Tokens.cardBackground
    }
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: root.width / 2; centerY: root.height / 2
                focalX: centerX; focalY: centerY
                centerRadius: 400
                GradientStop { position: 0; color: Qt.alpha(Tokens.brandPrimary, 0.03) }
                GradientStop { position: 1; color: "transparent" }
            }
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
        }
    }

    // Between `from` and `to` and back again, for as long as the card shows, after `delay`.
    component Loop: SequentialAnimation {
        id: loop
        required property QtObject target
        required property string property
        required property real from
        required property real to
        property int duration: 2000
        property int delay: 0
        running: root.isAnimating
        paused: running && !root.WindowExposure.exposed
        PauseAnimation { duration: loop.delay }
        SequentialAnimation {
            loops: Animation.Infinite
            NumberAnimation {
                target: loop.target; property: loop.property; from: loop.from; to: loop.to
                duration: loop.duration; easing.type: Easing.InOutQuad
            }
            NumberAnimation {
                target: loop.target; property: loop.property; from: loop.to; to: loop.from
                duration: loop.duration; easing.type: Easing.InOutQuad
            }
        }
    }

    component CircleDecoration: Item {
        id: circles
        required property string symbol
        implicitWidth: 200
        implicitHeight: 200
        Repeater {
            model: 3
            Rectangle {
                id: ring
                required property int index
                objectName: "introRing" + index
                anchors.centerIn: parent
                width: 120 + 40 * index
                height: width
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: Qt.alpha(Tokens.brandPrimary, 0.2 - 0.05 * index)
                scale: 0.9
                opacity: 0.8
                Loop { target: ring; property: "scale"; from: 0.9; to: 1.1; delay: 300 * ring.index }
                Loop { target: ring; property: "opacity"; from: 0.8; to: 0.3; delay: 300 * ring.index }
            }
        }
        AppShadowEffect {
            objectName: "introDiscShadow"
            anchors.fill: disc
            target: disc
            radius: 55
            style: QtObject {
                readonly property color color: Qt.alpha(Tokens.brandPrimary, 0.3)
                readonly property real radius: 24
                readonly property real x: 0
                readonly property real y: 10
            }
        }
        // The disc, its gradient from the top-leading to the bottom-trailing corner.
        Shape {
            id: disc
            objectName: "introDisc"
            anchors.centerIn: parent
            width: 110
            height: 110
            antialiasing: true
            ShapePath {
                strokeColor: "transparent"
                fillGradient: LinearGradient {
                    x1: 0; y1: 0
                    x2: 110; y2: 110
                    GradientStop { position: 0; color: Tokens.brandPrimary }
                    GradientStop { position: 1; color: Qt.alpha(Tokens.brandPrimary, 0.8) }
                }
                startX: 55; startY: 0
                PathArc { x: 55; y: 110; radiusX: 55; radiusY: 55 }
                PathArc { x: 55; y: 0; radiusX: 55; radiusY: 55 }
            }
            Symbol {
                anchors.centerIn: parent
                name: circles.symbol
                width: 40
                height: 40
                color: "white"
            }
        }
    }

    component TextLine: Rectangle {
        property bool selected: false
        height: 12
        radius: 2
        color: selected ? Qt.alpha(Tokens.brandPrimary, 0.2) : Qt.alpha(Tokens.textTertiary, 0.3)
        border.width: selected ? 1 : 0
        border.color: Qt.alpha(Tokens.brandPrimary, 0.3)
    }

    component DocumentIllustration: Item {
        implicitWidth: 280
        implicitHeight: 140
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Tokens.fillSecondary
            Column {
                anchors.centerIn: parent
                spacing: 8
                TextLine { width: 200 }
                TextLine { width: 180; selected: true }
                TextLine { width: 220; selected: true }
                TextLine { width: 160 }
            }
        }
        AppShadowEffect {
            objectName: "introMicBadgeShadow"
            anchors.fill: micBadge
            target: micBadge
            scale: micBadge.scale
            style: QtObject {
                readonly property color color: Qt.alpha(Tokens.brandPrimary, 0.3)
                readonly property real radius: 8
                readonly property real x: 0
                readonly property real y: 4
            }
        }
        Rectangle {
            id: micBadge
            objectName: "introMicBadge"
            x: parent.width - width + 20
            y: parent.height - height + 20
            width: 44
            height: 44
            radius: 22
            color: Tokens.brandPrimary
            scale: 0.95
            Symbol {
                anchors.centerIn: parent
                name: "mic.fill"
                width: 14
                height: 20
                color: "white"
            }
            Loop { target: micBadge; property: "scale"; from: 0.95; to: 1.05; duration: 1500 }
        }
        Rectangle {
            id: sparkleBadge
            objectName: "introSparkleBadge"
            x: parent.width - width + 30
            y: -30
            width: 36
            height: 36
            radius: 18
            color: Qt.alpha(Tokens.brandPrimary, 0.12)
            scale: 0.9
            Symbol {
                anchors.centerIn: parent
                name: "sparkles"
                width: 16
                height: 16
                color: Tokens.brandPrimary
            }
            Loop { target: sparkleBadge; property: "scale"; from: 0.9; to: 1.1; delay: 500 }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 24
            OnboardingBackButton {
                title: root.onboarding.text("onboarding.button.back")
                onClicked: root.back()
            }
            Item { Layout.fillWidth: true }
        }
        Item { Layout.fillHeight: true }
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 32
            spacing: 32
            Loader {
                objectName: "introPicture"
                Layout.alignment: Qt.AlignHCenter
                sourceComponent: root.viewModel.picture === "document" ? document : circles
                Component {
                    id: circles
                    CircleDecoration { symbol: root.viewModel.symbol }
                }
                Component {
                    id: document
                    DocumentIllustration {}
                }
            }
            GridLayout {
                objectName: "introTitle"
                Layout.alignment: Qt.AlignHCenter
                flow: root.viewModel.stacksTitle ? GridLayout.TopToBottom : GridLayout.LeftToRight
                rows: root.viewModel.stacksTitle ? 2 : 1
                columnSpacing: 8
                rowSpacing: 4
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: root.viewModel.title
                    font.pixelSize: 28
                    font.bold: true
                    color: Tokens.textPrimary
                    horizontalAlignment: Text.AlignHCenter
                }
                Label {
                    visible: text.length > 0
                    Layout.alignment: Qt.AlignHCenter
                    text: root.viewModel.titleHighlight
                    font.pixelSize: 28
                    font.bold: true
                    color: Tokens.brandPrimary
                }
            }
            Label {
                objectName: "introDescription"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 440
                text: root.viewModel.description
                font.pixelSize: 16
                color: Tokens.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            OnboardingPrimaryButton {
                objectName: "continueButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                title: root.viewModel.buttonTitle
                onClicked: root.next()
            }
        }
        Item { Layout.fillHeight: true }
    }
}
