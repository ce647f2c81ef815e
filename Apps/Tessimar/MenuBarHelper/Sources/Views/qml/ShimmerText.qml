import QtQuick

// The processing words with a band of light sweeping across them once a second, after 0.3 s.
Item {
    id: shimmer

    property string text
    readonly property double startedAt: Date.now()
    property real phase: -1
    readonly property real fraction: overlay.shimmerWidthFraction(text)

    FrameAnimation {
        running: !overlay.reduceMotion && shimmer.visible
        onTriggered: shimmer.phase = overlay.shimmerPhase((Date.now() - shimmer.startedAt) / 1000)
    }

    Text {
        id: base
        anchors.centerIn: parent
        text: shimmer.text
        color: "white"
        opacity: 0.5
        font.pixelSize: 14
    }
    Item {
        anchors.fill: base
        clip: true
        Text {
            id: highlighted
            x: -band.x
            text: shimmer.text
            color: "white"
            font.pixelSize: 14
            parent: band
        }
        Item {
            id: band
            clip: true
            width: base.width * shimmer.fraction
            height: base.height
            x: shimmer.phase * base.width * (1 + shimmer.fraction)
            opacity: 0.85
        }
    }
}
