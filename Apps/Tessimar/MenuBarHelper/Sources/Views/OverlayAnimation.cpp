#include "OverlayAnimation.h"

#include <QPointF>

#include <cmath>
#include <numbers>

namespace OrvoKeyboardHelper {

namespace {

// A spring of response 0.26 s (the period of the undamped oscillation) and damping fraction 1 moves from
// rest as x(t) = 1 - (1 + w t) e^(-w t) with w = 2 pi / 0.26. It never quite arrives; it is taken as done
// once less than a thousandth of the way is left, which is below a tenth of a point for every distance
// the overlay moves.
constexpr double overlayAnimationSpringResponse = 0.26;
constexpr double overlayAnimationSpringRemainder = 0.001;

double overlayAnimationSpringOmega() {
    return 2 * std::numbers::pi / overlayAnimationSpringResponse;
}

double overlayAnimationSpringPosition(double seconds) {
    const double wt = overlayAnimationSpringOmega() * seconds;
    return 1 - (1 + wt) * std::exp(-wt);
}

// The time at which the remainder (1 + w t) e^(-w t) falls to the threshold, by Newton's method.
double overlayAnimationSpringSettlingSeconds() {
    static const double seconds = [] {
        double wt = 9;
        for (int step = 0; step < 20; ++step) {
            const double remainder = (1 + wt) * std::exp(-wt) - overlayAnimationSpringRemainder;
            wt -= remainder / (-wt * std::exp(-wt));
        }
        return wt / overlayAnimationSpringOmega();
    }();
    return seconds;
}

// Progress 0 to 1 of the spring over its settling time, ending exactly at 1.
qreal overlayAnimationSpringProgress(qreal progress) {
    const double settling = overlayAnimationSpringSettlingSeconds();
    return overlayAnimationSpringPosition(progress * settling) / overlayAnimationSpringPosition(settling);
}

QEasingCurve overlayAnimationBezier(QPointF first, QPointF second) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

} // namespace

OverlayAnimation OverlayAnimation::spring() {
    return {Curve::spring, overlayAnimationSpringSettlingSeconds()};
}

OverlayAnimation OverlayAnimation::geometryTimingCurve() {
    return {Curve::geometryTimingCurve, 0.2};
}

int OverlayAnimation::durationMilliseconds() const {
    return animates() ? int(std::lround(seconds * 1000)) : 0;
}

QEasingCurve OverlayAnimation::easingCurve() const {
    switch (curve) {
    case Curve::none:
        return QEasingCurve(QEasingCurve::Linear);
    case Curve::spring: {
        QEasingCurve spring;
        spring.setCustomType(overlayAnimationSpringProgress);
        return spring;
    }
    case Curve::geometryTimingCurve:
        return overlayAnimationBezier(QPointF(0.05, 0.6), QPointF(0.4, 0.95));
    case Curve::easeIn:
        return overlayAnimationBezier(QPointF(0.42, 0), QPointF(1, 1));
    case Curve::easeOut:
        return overlayAnimationBezier(QPointF(0, 0), QPointF(0.58, 1));
    case Curve::easeInOut:
        return overlayAnimationBezier(QPointF(0.42, 0), QPointF(0.58, 1));
    }
    return QEasingCurve(QEasingCurve::Linear);
}

QVariantMap OverlayAnimation::toVariantMap() const {
    return {{QStringLiteral("animates"), animates()},
            {QStringLiteral("duration"), durationMilliseconds()},
            {QStringLiteral("easing"), QVariant::fromValue(easingCurve())}};
}

} // namespace OrvoKeyboardHelper
