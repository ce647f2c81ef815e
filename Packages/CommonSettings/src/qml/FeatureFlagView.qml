import QtQuick

// Shows `enabledContent` while the flag is on and `disabledContent` (nothing when unset) while it is off.
// Re-evaluates whenever an override changes.
Item {
    id: root

    property string flagKey
    property Component enabledContent
    property Component disabledContent

    property bool flagEnabled: {
        FeatureFlags.revision; // read so that the binding follows every override change
        return FeatureFlags.isEnabled(root.flagKey);
    }

    implicitWidth: content.item ? content.item.implicitWidth : 0
    implicitHeight: content.item ? content.item.implicitHeight : 0

    Loader {
        id: content
        anchors.fill: parent
        sourceComponent: root.flagEnabled ? root.enabledContent : root.disabledContent
    }
}
