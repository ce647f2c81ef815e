#include <TessimarCore/Services/Audio/AudioSinkHistoryOutput.h>
#include <TessimarCore/Services/Audio/PlaybackError.h>
#include <TessimarCore/Services/Audio/WaveSegmentDevice.h>

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>

namespace TessimarCore {

AudioSinkHistoryOutput::AudioSinkHistoryOutput(int sampleRate, int channels) {
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, &AudioSinkHistoryOutput::handleStateChange);
}

AudioSinkHistoryOutput::~AudioSinkHistoryOutput() {
    m_playedOut = nullptr;
    m_sink->stop();
}

void AudioSinkHistoryOutput::schedule(std::shared_ptr<WaveAudioFile> file, HistoryPlaybackFrameRange range,
                                      std::function<void()> playedOut) {
    stop();
    m_segment = std::make_unique<WaveSegmentDevice>(std::move(file), range);
    m_playedOut = std::move(playedOut);
}

void AudioSinkHistoryOutput::start() {
    if (m_sink->format().isValid() && !QMediaDevices::defaultAudioOutput().isNull())
        return;
    throw PlaybackError(PlaybackError::Code::invalidBuffer);
}

void AudioSinkHistoryOutput::play() {
    if (!m_segment)
        return;
    if (m_started) {
        m_sink->resume();
        return;
    }
    m_started = true;
    m_sink->start(m_segment.get());
    if (m_sink->error() == QAudio::OpenError)
        throw PlaybackError(PlaybackError::Code::invalidBuffer);
}

void AudioSinkHistoryOutput::pause() {
    if (m_started)
        m_sink->suspend();
}

void AudioSinkHistoryOutput::stop() {
    // Cleared first: the sink's stop is no completion.
    m_playedOut = nullptr;
    ++m_generation;
    m_started = false;
    m_sink->stop();
    m_segment.reset();
}

void AudioSinkHistoryOutput::handleStateChange() {
    if (m_sink->state() != QAudio::IdleState || !m_segment || !m_segment->atEnd() || !m_playedOut)
        return;
    // Idle means the sink took the last byte; what it still buffers sounds for this long.
    const qint64 buffered = std::max<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree());
    const auto remainingMs = int(m_sink->format().durationForBytes(qint32(buffered)) / 1000);
    std::function<void()> playedOut = std::move(m_playedOut);
    m_playedOut = nullptr;
    QTimer::singleShot(remainingMs, this,
                       [this, generation = m_generation, playedOut = std::move(playedOut)] {
                           if (generation == m_generation)
                               playedOut();
                       });
}

} // namespace TessimarCore
