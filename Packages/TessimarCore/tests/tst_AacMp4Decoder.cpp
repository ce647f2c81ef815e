#include "../src/Services/Audio/AacMp4Decoder.h"
#include "../src/Services/Audio/Mp4AudioError.h"

#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TestSupport/TestMain.h>

#include <cmath>

using namespace TessimarCore;

namespace {

// Sixteen-bit mono PCM at 16 kHz: a 440 Hz tone at a quarter of full scale.
QByteArray toneOf(double seconds) {
    QByteArray pcm(qsizetype(seconds * 16000) * 2, '\0');
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        samples[i] = qint16(8192 * std::sin(double(i) * 2 * M_PI * 440 / 16000));
    return pcm;
}

const QByteArray& oneSecond() {
    static const QByteArray m4a = AudioRecorder::encodePCMToM4A(toneOf(1.0));
    return m4a;
}

template <typename Work>
std::optional<Mp4AudioError::Code> mp4ErrorOf(Work work) {
    try {
        work();
    } catch (const Mp4AudioError& error) {
        return error.code();
    }
    return std::nullopt;
}

} // namespace

// Reading back the MPEG-4 files the recorder writes, and refusing what is not one.
class tst_AacMp4Decoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesTheRecordedLengthAndLevel() {
        AacMp4Decoder decoder(oneSecond());
        QCOMPARE(decoder.sampleRate(), 48000);
        QCOMPARE(decoder.channelCount(), 1);
        QVERIFY2(std::abs(decoder.durationSeconds() - 1.0) < 0.001,
                 qPrintable(QString::number(decoder.durationSeconds(), 'f', 6)));
        std::vector<float> samples;
        const qint64 frames = decoder.decode(48000 * 600, [&](const OggOpus::OGGOpusDecodedAudio& chunk) {
            QCOMPARE(chunk.channels, 1);
            QCOMPARE(chunk.sampleRate, 48000.0);
            samples.insert(samples.end(), chunk.samples.begin(), chunk.samples.end());
        });
        QCOMPARE(qint64(samples.size()), frames);
        // The priming samples are gone: what comes out is as long as what went in.
        QCOMPARE(frames, qint64(48000));
        // The tone survives: its level in the middle second is that of the input (8192 / 32768 / sqrt 2).
        double energy = 0;
        for (std::size_t i = 4800; i < 43200; ++i)
            energy += double(samples[i]) * samples[i];
        const double rms = std::sqrt(energy / 38400);
        QVERIFY2(std::abs(rms - 0.1768) < 0.01, qPrintable(QString::number(rms)));
    }

    void refusesWhatIsNotAWholeMp4File_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray& m4a = oneSecond();
        QTest::addRow("no bytes") << QByteArray();
        QTest::addRow("other bytes") << QByteArray(4000, 'x');
        QTest::addRow("a WAV") << AudioRecorder::wrapPCMInWAV(toneOf(0.1));
        QTest::addRow("only the file type box") << m4a.left(32);
        QTest::addRow("the first half") << m4a.left(m4a.size() / 2);
        // The index follows the audio; its first half holds the track's header but not its sample tables.
        const qsizetype index = m4a.indexOf("moov") - 4;
        QTest::addRow("a file cut inside its index") << m4a.left(index + (m4a.size() - index) / 2);
    }
    void refusesWhatIsNotAWholeMp4File() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(mp4ErrorOf([&] { AacMp4Decoder decoder(bytes); }),
                 std::optional(Mp4AudioError::Code::unreadable));
    }

    void stopsPastTheFrameLimit_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<std::optional<Mp4AudioError::Code>>("expected");
        QTest::addRow("a limit of half a second")
            << qint64(24000) << std::optional(Mp4AudioError::Code::tooLong);
        QTest::addRow("a limit of two seconds") << qint64(96000) << std::optional<Mp4AudioError::Code>();
    }
    void stopsPastTheFrameLimit() {
        QFETCH(qint64, limit);
        QFETCH(std::optional<Mp4AudioError::Code>, expected);
        AacMp4Decoder decoder(oneSecond());
        QCOMPARE(mp4ErrorOf([&] { decoder.decode(limit, [](const auto&) {}); }), expected);
    }

    void tellsMp4FilesByTheirFileTypeBox() {
        QVERIFY(AacMp4Decoder::looksLikeMp4(oneSecond()));
        QVERIFY(!AacMp4Decoder::looksLikeMp4(AudioRecorder::wrapPCMInWAV(toneOf(0.1))));
        QVERIFY(!AacMp4Decoder::looksLikeMp4(oneSecond().left(7)));
    }
};

ORVO_TEST_MAIN(tst_AacMp4Decoder)
#include "tst_AacMp4Decoder.moc"
