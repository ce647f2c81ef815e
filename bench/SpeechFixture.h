#pragma once

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <speex/speex_resampler.h>
#include <vector>

// Sixty seconds of 16 kHz mono speech for the audio benchmarks: espeak-ng's voice repeated, or, where
// espeak-ng is missing, a voiced signal with a moving formant and pauses.
inline std::vector<float> speechFixture(double seconds = 60) {
    const auto wanted = std::size_t(seconds * 16000);
    std::vector<float> speech;
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/speech.wav");
    if (QProcess::execute(
            QStringLiteral("espeak-ng"),
            {QStringLiteral("-w"), path,
             QStringLiteral("The quick brown fox jumps over the lazy dog, and then it runs far away "
                            "across the quiet river while the sun goes down.")}) == 0) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        const quint32 rate = bytes.size() > 28 ? qFromLittleEndian<quint32>(bytes.constData() + 24) : 0;
        const qsizetype data = bytes.indexOf("data");
        if (rate > 0 && data > 0) {
            std::vector<float> input;
            for (qsizetype at = data + 8; at + 1 < bytes.size(); at += 2)
                input.push_back(float(qFromLittleEndian<qint16>(bytes.constData() + at)) / 32767.0f);
            int error = 0;
            SpeexResamplerState* resampler = speex_resampler_init(1, rate, 16000, 5, &error);
            std::vector<float> converted(input.size() * 16000 / rate + 64);
            spx_uint32_t in = spx_uint32_t(input.size()), out = spx_uint32_t(converted.size());
            speex_resampler_process_float(resampler, 0, input.data(), &in, converted.data(), &out);
            speex_resampler_destroy(resampler);
            converted.resize(out);
            while (speech.size() < wanted && !converted.empty())
                speech.insert(speech.end(), converted.begin(), converted.end());
        }
    }
    if (speech.size() < wanted) {
        speech.resize(wanted);
        for (std::size_t i = 0; i < wanted; ++i) {
            const double t = double(i) / 16000;
            const double syllable = std::fmod(t, 0.25) < 0.18 ? 1 : 0;
            const double pitch = 120 + 20 * std::sin(2 * M_PI * 0.5 * t);
            double sample = 0;
            for (int harmonic = 1; harmonic <= 20; ++harmonic) {
                const double f = pitch * harmonic;
                const double formant =
                    std::exp(-std::pow((f - (700 + 400 * std::sin(2 * M_PI * 3 * t))) / 300, 2));
                sample += formant * std::sin(2 * M_PI * f * t) / harmonic;
            }
            speech[i] = float(0.3 * syllable * sample);
        }
    }
    speech.resize(wanted);
    return speech;
}
