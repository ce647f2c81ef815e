#pragma once

#include <QProcess>
#include <QString>

// Noise played steadily into the default sink, which the default microphone hears: the sink then renders
// in 20 ms blocks and the microphone delivers at its fragment pace, as a real one does. An idle null sink
// renders in blocks of up to two seconds, and a capture's first audio would wait for the next one.
class SteadyNoise {
public:
    SteadyNoise() {
        m_player.setStandardInputFile(QStringLiteral("/dev/urandom"));
        m_player.start(QStringLiteral("pacat"),
                       {QStringLiteral("--playback"), QStringLiteral("--raw"),
                        QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    }
    SteadyNoise(const SteadyNoise&) = delete;
    SteadyNoise& operator=(const SteadyNoise&) = delete;
    ~SteadyNoise() {
        m_player.kill();
        m_player.waitForFinished(5000);
    }

    bool isPlaying() { return m_player.waitForStarted(5000) && m_player.state() == QProcess::Running; }

private:
    QProcess m_player;
};
