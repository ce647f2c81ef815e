#include "AudioRecorderFileRecording.h"

#include "PulseCaptureBackend.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/PrivateFiles.h>
#include <CommonKit/UuidText.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/AudioRecorderError.h>

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

namespace TessimarCore {

QCoro::Task<> AudioRecorder::start() {
    const QString directory = CommonKit::PrivateFiles::privateTemporaryDirectory();
    if (directory.isEmpty())
        throw AudioRecorderError(AudioRecorderError::Code::recordingFailed,
                                 QStringLiteral("Failed to start recording"));
    m_fileURL = directory + QStringLiteral("/orvokeyboard_recording_") +
                CommonKit::uuidText(QUuid::createUuid()) + QLatin1Char('.') + rawValue(m_format);
    m_fileRecording = std::make_unique<FileRecording>();
    m_startingFileRecording = true;
    QPointer<AudioRecorder> self(this);
    try {
        co_await startStreaming(true);
    } catch (...) {
        if (self) {
            m_startingFileRecording = false;
            m_fileRecording.reset();
        }
        throw;
    }
    if (!self)
        co_return;
    m_startingFileRecording = false;
    if (!m_levelTimer) {
        m_levelTimer = new QTimer(this);
        m_levelTimer->setInterval(50);
        connect(m_levelTimer, &QTimer::timeout, this, &AudioRecorder::updateFileRecordingLevel);
    }
    m_levelTimer->start();
}

void AudioRecorder::updateFileRecordingLevel() {
    if (!m_fileRecording || m_state != State::recording) {
        m_audioLevel = 0;
        return;
    }
    if (onAudioLevelUpdate)
        onAudioLevelUpdate(m_audioLevel);
    updateVADAndSilence(m_audioLevel);
}

void AudioRecorder::endFileRecording() {
    if (m_levelTimer)
        m_levelTimer->stop();
    m_fileRecording.reset();
}

void AudioRecorder::pause() {
    if (m_state != State::recording || !m_fileRecording)
        return;
    m_fileRecording->paused = true;
    m_state = State::paused;
    if (m_levelTimer)
        m_levelTimer->stop();
    m_vadMonitoringActive = false;
}

void AudioRecorder::resume() {
    if (m_state != State::paused || !m_fileRecording)
        return;
    m_fileRecording->paused = false;
    m_state = State::recording;
    if (m_levelTimer)
        m_levelTimer->start();
    if (!m_voiceDetectedInVADWindow && m_vadWindowEndTime && *m_vadWindowEndTime > now())
        m_vadMonitoringActive = true;
}

QByteArray AudioRecorder::stop() {
    if ((m_state != State::recording && m_state != State::paused) || !m_fileRecording)
        throw AudioRecorderError(AudioRecorderError::Code::invalidState);
    endFileRecording();
    const QByteArray pcm = stopStreaming();
    if (!m_fileURL)
        throw AudioRecorderError(AudioRecorderError::Code::fileNotFound);

    QByteArray encoded = m_format == Format::wav ? wrapPCMInWAV(pcm) : QByteArray();
    if (m_format == Format::ogg && !pcm.isEmpty())
        encoded = encodePCMToOGG(pcm);
    if (m_format == Format::m4a && !pcm.isEmpty())
        encoded = encodePCMToM4A(pcm);
    const QByteArray path = QFile::encodeName(*m_fileURL);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written =
        fd >= 0 && ::write(fd, encoded.constData(), size_t(encoded.size())) == encoded.size();
    if (fd >= 0)
        ::close(fd);
    QFile file(*m_fileURL);
    if (!written || !file.open(QIODevice::ReadOnly))
        throw AudioRecorderError(AudioRecorderError::Code::fileReadFailed, file.errorString());
    const QByteArray bytes = file.readAll();
    file.close();
    file.remove();
    return bytes;
}

void AudioRecorder::cancel() {
    endFileRecording();
    if (m_capture->isRunning() ||
        m_capture->isStartInFlight()) // a start in flight fails once it returns, and keeps nothing
        cancelStreaming();
    if (m_fileURL)
        QFile::remove(*m_fileURL);
    m_state = State::idle;
    m_fileURL.reset();
    m_audioLevel = 0;
    m_vadMonitoringActive = false;
    m_vadWindowEndTime.reset();
}

} // namespace TessimarCore
