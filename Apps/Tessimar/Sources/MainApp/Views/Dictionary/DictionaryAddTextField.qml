import QtQuick
import QtQuick.Controls

// The one-line field of the word list, without frame, background or focus ring: the list draws the box
// around it. It writes every change of its text out (`textWritten`) and takes the list's text only while
// no input method composes (a text set meanwhile is taken once the composition ends). A changed
// `focusRequest`, and being shown, make one focus attempt on the next turn of the event loop; a field that
// already has the focus keeps its caret and selection. Return submits only outside a composition, after
// the text was written out.
TextField {
    id: field
    objectName: "dictionaryAddField"

    property string externalText
    property int focusRequest: 0
    signal textWritten(string text)
    signal submitted()

    property bool applyingExternalText: false
    property bool ready: false
    readonly property var shownWindow: Window.window

    background: null
    padding: 0
    leftPadding: 0
    rightPadding: 0
    font.pixelSize: 15
    selectByMouse: true
    wrapMode: TextInput.NoWrap

    function applyExternalText() {
        if (inputMethodComposing || text === externalText)
            return
        applyingExternalText = true
        text = externalText
        applyingExternalText = false
    }
    function attemptFocus() {
        if (!Window.window || !visible || activeFocus)
            return
        forceActiveFocus()
    }
    function requestFocus() {
        if (ready)
            Qt.callLater(attemptFocus)
    }

    Component.onCompleted: {
        applyExternalText()
        ready = true
        requestFocus()
    }
    onExternalTextChanged: applyExternalText()
    onInputMethodComposingChanged: {
        if (!inputMethodComposing)
            Qt.callLater(applyExternalText)
    }
    onTextChanged: {
        if (!applyingExternalText)
            textWritten(text)
    }
    onFocusRequestChanged: requestFocus()
    onShownWindowChanged: requestFocus()
    onVisibleChanged: {
        if (visible)
            requestFocus()
    }

    Keys.onReturnPressed: event => submitOrPass(event)
    Keys.onEnterPressed: event => submitOrPass(event)
    function submitOrPass(event) {
        // During a composition Return belongs to the input method, which confirms the composition.
        if (inputMethodComposing) {
            event.accepted = false
            return
        }
        textWritten(text)
        submitted()
        event.accepted = true
    }
}
