import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI
import "Components"

// The onboarding: the toolbar with the breadcrumb and the skip button, the progress bar, and the current
// step's view, which the router (`viewModel`, an OnboardingViewModel) names with its model. A step view
// gets the router as `onboarding` and its model as `viewModel`, and moves on through its signals `back`,
// `next` and (the ready step) `complete`.
Pane {
    id: root
    objectName: "onboardingView"
    required property var viewModel
    // Whether the view is on screen; the onboarding's window follows its own visibility.
    property bool shown: true

    implicitWidth: 1080
    implicitHeight: 640
    padding: 0
    background: Rectangle { color: Tokens.cardBackground }

    function syncShown() {
        if (shown)
            viewModel.appeared()
        else
            viewModel.disappeared()
    }
    function loadStep() {
        stepLoader.setSource(viewModel.stepView, {"onboarding": viewModel, "viewModel": viewModel.stepModel})
    }

    onShownChanged: syncShown()
    // Appearing makes the first step current, which loads its view.
    Component.onCompleted: syncShown()
    Component.onDestruction: viewModel.disappeared()

    Connections {
        target: root.viewModel
        function onStepChanged() { root.loadStep() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "toolbar"
            Layout.fillWidth: true
            Layout.preferredHeight: 52

            OnboardingBreadcrumb {
                anchors.centerIn: parent
                state: root.viewModel.state
                titles: ["onboarding.group.welcome", "onboarding.group.permissions", "onboarding.group.setup",
                         "onboarding.group.try"].map(key => root.viewModel.text(key))
            }
            LinkButton {
                objectName: "skipButton"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                visible: root.viewModel.showsSkip
                text: root.viewModel.text("onboarding.button.skip")
                color: Tokens.textSecondary
                onClicked: root.viewModel.skip()
            }
        }

        OnboardingToolbarProgressBar {
            Layout.fillWidth: true
            state: root.viewModel.state
        }

        Loader {
            id: stepLoader
            objectName: "stepLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            onLoaded: fadeIn.restart()
            NumberAnimation {
                id: fadeIn
                target: stepLoader.item
                property: "opacity"
                from: 0
                to: 1
                duration: 300
                easing.type: Easing.InOutQuad
            }
        }
    }

    Connections {
        target: stepLoader.item
        ignoreUnknownSignals: true
        function onBack() { root.viewModel.goBack() }
        function onNext() { root.viewModel.goNext() }
        function onComplete() { root.viewModel.finish() }
    }
}
