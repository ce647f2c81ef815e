#pragma once

#include <QEasingCurve>
#include <QVariantMap>

namespace OrvoKeyboardHelper {

// How one change of the overlay's views moves: not at all, with the critically damped spring of the
// coordinated changes (response 0.26 s), or along a cubic timing curve over a fixed time.
struct OverlayAnimation {
    enum class Curve {
        none,
        spring,
        // Control points (0.05, 0.6) and (0.4, 0.95): fast at first, settling gently.
        geometryTimingCurve,
        easeIn,
        easeOut,
        easeInOut
    };

    Curve curve = Curve::none;
    double seconds = 0;

    static OverlayAnimation none() { return {}; }
    static OverlayAnimation spring();
    // The pill's width and scale outside a coordinated change: 0.2 s.
    static OverlayAnimation geometryTimingCurve();
    static OverlayAnimation easeIn(double seconds) { return {Curve::easeIn, seconds}; }
    static OverlayAnimation easeOut(double seconds) { return {Curve::easeOut, seconds}; }
    static OverlayAnimation easeInOut(double seconds) { return {Curve::easeInOut, seconds}; }

    bool animates() const { return curve != Curve::none; }
    int durationMilliseconds() const;
    QEasingCurve easingCurve() const;
    // "animates", "duration" (ms) and "easing", as the views' animations take them.
    QVariantMap toVariantMap() const;

    friend bool operator==(const OverlayAnimation&, const OverlayAnimation&) = default;
};

} // namespace OrvoKeyboardHelper
