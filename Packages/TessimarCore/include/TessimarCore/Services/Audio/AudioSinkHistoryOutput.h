#pragma once

#include <TessimarCore/Services/Audio/HistoryAudioOutput.h>

#include <QObject>

#include <memory>

class QAudioSink;

namespace TessimarCore {

class WaveSegmentDevice;

// The history player's output on the desktop's default audio output (PulseAudio), through a Qt Multimedia
// QAudioSink that pulls 16-bit frames from the queued segment of the file. The segment counts as played
// out once the sink goes idle after its last byte.
class AudioSinkHistoryOutput : public QObject, public HistoryAudioOutput {
    Q_OBJECT

public:
    AudioSinkHistoryOutput(int sampleRate, int channels);
    ~AudioSinkHistoryOutput() override;

    void schedule(std::shared_ptr<WaveAudioFile> file, HistoryPlaybackFrameRange range,
                  std::function<void()> playedOut) override;
    void start() override;
    void play() override;
    void pause() override;
    void stop() override;

private:
    void handleStateChange();

    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<WaveSegmentDevice> m_segment;
    std::function<void()> m_playedOut;
    bool m_started = false;
    // Raised by stop(), so that a played-out notice still waiting for the buffer to drain is dropped.
    quint64 m_generation = 0;
};

} // namespace TessimarCore
