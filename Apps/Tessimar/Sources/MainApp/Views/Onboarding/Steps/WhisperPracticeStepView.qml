// The whisper practice: a whispered reply to a chat message.
PracticeFrame {
    id: screen
    objectName: "whisperPracticeStepView"

    windowContent: ChatWindowContent {
        anchors.fill: parent
        senderName: screen.viewModel.extras[0]
        message: screen.viewModel.extras[1]
        avatarSymbol: "person.fill"
        placeholder: screen.viewModel.placeholder
        minimumLines: screen.viewModel.minimumLines
    }
}
