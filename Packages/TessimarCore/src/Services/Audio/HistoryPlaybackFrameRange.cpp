#include <TessimarCore/Services/Audio/HistoryPlaybackFrameRange.h>

#include <algorithm>
#include <cmath>

namespace TessimarCore {

std::optional<HistoryPlaybackFrameRange> HistoryPlaybackFrameRange::make(double startTime, double sampleRate,
                                                                         qint64 playableFrameCount) {
    if (!(sampleRate > 0) || playableFrameCount <= 0)
        return std::nullopt;
    const double product = std::floor(startTime * sampleRate);
    qint64 start = 0;
    if (!std::isnan(product) && product > 0)
        start = product >= double(playableFrameCount) ? playableFrameCount : qint64(product);
    const qint64 remaining = playableFrameCount - start;
    if (remaining < 1 || remaining > qint64(0xFFFFFFFFLL))
        return std::nullopt;
    return HistoryPlaybackFrameRange{start, quint32(remaining)};
}

} // namespace TessimarCore
