import QtQuick

// The microphone row over its state (a MicrophoneSettingsRow): it lays out the row's presentation and
// stores what the user picks.
MicrophoneSettingsRowContent {
    id: root
    objectName: "microphoneSettingsRow"
    required property var row

    presentation: row.presentation
    title: row.title
    onChosen: uid => row.choose(uid)
}
