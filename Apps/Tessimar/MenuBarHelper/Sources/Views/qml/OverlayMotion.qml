import QtQuick

// A number animation that moves as one of the view model's animation maps says: its duration and curve
// (the spring of the coordinated changes, or a timing curve).
NumberAnimation {
    required property var motion
    duration: motion.duration
    easing: motion.easing
}
