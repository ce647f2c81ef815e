#include <CommonKit/ReferenceDate.h>

#include <cmath>

namespace CommonKit::ReferenceDate {
namespace {
// 2001-01-01T00:00:00Z in milliseconds since the Unix epoch.
constexpr qint64 referenceEpochMs = 978307200000LL;
} // namespace

double secondsSinceReference(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

QDateTime fromSecondsSinceReference(double seconds) {
    // Past about 292 million years the millisecond count would overflow: no date.
    if (!(std::abs(seconds) < 9.2e15))
        return {};
    const auto ms = qint64(std::llround(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms + referenceEpochMs, Qt::UTC);
}

} // namespace CommonKit::ReferenceDate
