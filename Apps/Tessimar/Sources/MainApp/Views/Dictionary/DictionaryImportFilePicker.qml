import QtQuick
import QtQuick.Dialogs

// The import's file picker: the desktop's own chooser where the platform theme offers one, else Qt
// Quick's. The sheet makes it on first use, so a missing dialogs module fails only this.
FileDialog {
    fileMode: FileDialog.OpenFile

    // Qt 6.4 ends the program inside open() when its own dialog cannot load (its folder model's module
    // missing): loading that dialog's source first turns the failure into a message. Empty when it loads.
    function unavailableReason() {
        const own = Qt.createComponent("qrc:/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/FileDialog.qml")
        return own.status === Component.Ready ? "" : own.errorString()
    }
}
