#pragma once

// A bare Qt Quick window the size of the main window that moves one small rectangle every frame: the
// reference the main window's animated pages are measured beside.
inline constexpr const char* bareAnimatedWindowQml = R"(
import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "BareAnimatedWindow"
    width: 1080
    height: 640
    visible: true
    property real t: 0
    FrameAnimation {
        running: true
        onTriggered: window.t = Date.now() / 1000
    }
    Rectangle {
        x: 520 + 200 * Math.sin(window.t)
        y: 300
        width: 40
        height: 40
        radius: 8
        color: "steelblue"
    }
}
)";
