#include <TessimarCore/UI/ProcessingAttemptTracker.h>
#include <TessimarCore/UI/ProcessingProgressCurve.h>

#include <array>
#include <cmath>
#include <utility>

namespace TessimarCore {

double ProcessingProgressCurve::progress(double elapsedSeconds) {
    static constexpr std::array<std::pair<double, double>, 7> points{
        {{0, 0}, {1, 80}, {2, 90}, {3, 95}, {4, 97}, {5, 98}, {10, 99}}};
    const double x = std::isnan(elapsedSeconds) || elapsedSeconds < 0 ? 0 : elapsedSeconds;
    if (x >= points.back().first)
        return points.back().second;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const auto [t0, p0] = points[i];
        const auto [t1, p1] = points[i + 1];
        if (x >= t0 && x < t1)
            return p0 + (x - t0) / (t1 - t0) * (p1 - p0);
    }
    return 0;
}

ProcessingAttemptTracker::Attempt ProcessingAttemptTracker::begin(const QDateTime& at) {
    m_current = Attempt{QUuid::createUuid(), at};
    return *m_current;
}

ProcessingAttemptTracker::Attempt ProcessingAttemptTracker::ensureStarted(const QDateTime& at) {
    return m_current ? *m_current : begin(at);
}

bool ProcessingAttemptTracker::owns(const QUuid& id, const QDateTime& startedAt) const {
    return m_current && m_current->id == id && m_current->startedAt == startedAt;
}

} // namespace TessimarCore
