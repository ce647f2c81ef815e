// The chat practice: a reply dictated to an incoming message.
PracticeFrame {
    id: screen
    objectName: "transcriptionEditStepView"

    windowContent: ChatWindowContent {
        anchors.fill: parent
        senderName: screen.viewModel.extras[0]
        message: screen.viewModel.extras[1]
        placeholder: screen.viewModel.placeholder
        minimumLines: screen.viewModel.minimumLines
    }
}
