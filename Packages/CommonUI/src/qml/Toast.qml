import QtQuick
import CommonUI

// A toast over its parent's content, at the top or bottom edge: set `presented` to show it; it slides in
// from that edge and fades in, and hides itself `duration` seconds after it appeared (ToastPresenter).
// `message` is shown as given (already localised).
Item {
    id: root
    property alias presented: presenter.presented
    property alias type: presenter.type
    property alias message: presenter.message
    property alias duration: presenter.duration
    property int position: ToastPresenter.Top
    property real edgeInset: 16
    readonly property Item card: view

    anchors.fill: parent
    z: 1

    ToastPresenter { id: presenter }

    ToastView {
        id: view
        objectName: "toastCard"
        readonly property bool atTop: root.position === ToastPresenter.Top
        width: root.width
        type: presenter.type
        message: presenter.message
        visible: opacity > 0
        opacity: presenter.presented ? 1 : 0
        y: presenter.presented ? (atTop ? root.edgeInset : root.height - height - root.edgeInset)
                               : (atTop ? -height : root.height)
        Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.OutBack; easing.overshoot: 0.6 } }
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }
}
