#include <TessimarCore/Services/Audio/WaveSegmentDevice.h>

#include <algorithm>
#include <cstring>

namespace TessimarCore {

WaveSegmentDevice::WaveSegmentDevice(std::shared_ptr<WaveAudioFile> file, HistoryPlaybackFrameRange range)
    : m_file(std::move(file))
    , m_nextFrame(range.startFrame)
    , m_endFrame(std::min(range.startFrame + qint64(range.frameCount), m_file->frameCount()))
    , m_frameBytes(qint64(2) * m_file->channelCount()) {
    open(QIODevice::ReadOnly);
}

qint64 WaveSegmentDevice::bytesAvailable() const {
    return std::max<qint64>(0, m_endFrame - m_nextFrame) * m_frameBytes + QIODevice::bytesAvailable();
}

bool WaveSegmentDevice::atEnd() const {
    return m_nextFrame >= m_endFrame && QIODevice::bytesAvailable() == 0;
}

qint64 WaveSegmentDevice::readData(char* data, qint64 maxSize) {
    const qint64 frames = std::min(maxSize / m_frameBytes, m_endFrame - m_nextFrame);
    if (frames <= 0)
        return 0;
    const QByteArray bytes = m_file->readInterleaved(m_nextFrame, frames);
    std::memcpy(data, bytes.constData(), std::size_t(bytes.size()));
    m_nextFrame += bytes.size() / m_frameBytes;
    return bytes.size();
}

} // namespace TessimarCore
