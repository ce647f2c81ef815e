import QtQuick
import QtQuick.Layouts
import "ShortcutEditorLayout.js" as ShortcutEditorLayout

// The backup column of a shortcut row, 144 wide while `shown`: its content pushes in from the leading
// edge while fading in, and leaves shrinking to 0.8 towards that edge while fading out, on the card's
// spring after `delay` seconds.
Item {
    id: root
    property bool shown: false
    property real delay: 0
    default property alias content: box.data
    property real slotWidth: 144
    // A slot made hidden starts hidden; only later changes are animated.
    property bool animates: false
    Component.onCompleted: animates = true

    Layout.preferredWidth: slotWidth
    Layout.preferredHeight: box.childrenRect.height
    implicitHeight: box.childrenRect.height
    visible: shown || slotWidth > 0.5
    clip: true

    Item {
        id: box
        objectName: "backupColumnContent"
        anchors.right: parent.right
        width: 144
        height: childrenRect.height
        transformOrigin: Item.Left
        opacity: 1
    }

    states: State {
        name: "hidden"
        when: !root.shown
        PropertyChanges { target: root; slotWidth: 0 }
        PropertyChanges { target: box; opacity: 0; scale: 0.8 }
    }
    transitions: [
        Transition {
            to: "hidden"
            enabled: root.animates
            SequentialAnimation {
                PauseAnimation { duration: root.delay * 1000 }
                ParallelAnimation {
                    SpringAnimation {
                        target: root; property: "slotWidth"
                        spring: ShortcutEditorLayout.animation.spring
                        damping: ShortcutEditorLayout.animation.damping
                    }
                    SpringAnimation {
                        target: box; properties: "opacity,scale"
                        spring: ShortcutEditorLayout.animation.spring
                        damping: ShortcutEditorLayout.animation.damping
                    }
                }
            }
        },
        Transition {
            from: "hidden"
            enabled: root.animates
            SequentialAnimation {
                // Entering, it keeps its size and only slides and fades in.
                PropertyAction { target: box; property: "scale"; value: 1 }
                PauseAnimation { duration: root.delay * 1000 }
                ParallelAnimation {
                    SpringAnimation {
                        target: root; property: "slotWidth"
                        spring: ShortcutEditorLayout.animation.spring
                        damping: ShortcutEditorLayout.animation.damping
                    }
                    SpringAnimation {
                        target: box; property: "opacity"
                        spring: ShortcutEditorLayout.animation.spring
                        damping: ShortcutEditorLayout.animation.damping
                    }
                }
            }
        }
    ]
}
