import QtQuick
import OrvoKeyboardHelper.Overlay

// The processing words with a band of light sweeping across them once a second after a first 0.3 s,
// counted from when the words appear, on the animations' clock (one value per frame).
ShimmerTextLayers {
    id: shimmer
    // Seconds since the words appeared.
    property real elapsed: 0
    shimmerBaseColor: "white"
    offset: overlay.shimmerPhase(elapsed)
    NumberAnimation on elapsed {
        from: 0
        to: 3600
        duration: 3600 * 1000
        loops: Animation.Infinite
    }
}
