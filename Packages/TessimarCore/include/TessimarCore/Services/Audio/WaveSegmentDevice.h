#pragma once

#include <TessimarCore/Services/Audio/HistoryPlaybackFrameRange.h>
#include <TessimarCore/Services/Audio/WaveAudioFile.h>

#include <QIODevice>

#include <memory>

namespace TessimarCore {

// A read-only stream of the bytes of a segment of a WAV file, read from the file as they are asked for,
// so that a long recording is never held in memory.
class WaveSegmentDevice : public QIODevice {
    Q_OBJECT

public:
    WaveSegmentDevice(std::shared_ptr<WaveAudioFile> file, HistoryPlaybackFrameRange range);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::shared_ptr<WaveAudioFile> m_file;
    qint64 m_nextFrame;
    qint64 m_endFrame;
    qint64 m_frameBytes;
};

} // namespace TessimarCore
