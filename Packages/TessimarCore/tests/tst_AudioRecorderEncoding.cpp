#include "../src/Services/Audio/AacMp4Decoder.h"
#include "PrivateTemporaryFiles.h"

#include <OggOpus/OGGOpusDecoder.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/AudioRecorderError.h>
#include <TessimarCore/Services/Audio/PulseAudioBufferLayout.h>
#include <TessimarCore/Services/Audio/PulsePCMDownmixer.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TestSupport/TestMain.h>

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <pulse/sample.h>

using namespace TessimarCore;

Q_DECLARE_METATYPE(TessimarCore::PCMStreamFormat)

namespace {

PCMStreamFormat format(std::uint32_t bits, std::uint32_t channels, std::uint32_t flags) {
    PCMStreamFormat f;
    f.sampleRate = 48000;
    f.formatFlags = flags | PCMStreamFormat::isPacked;
    f.bitsPerChannel = bits;
    f.channelsPerFrame = channels;
    f.bytesPerFrame = (flags & PCMStreamFormat::isNonInterleaved) ? bits / 8 : bits / 8 * channels;
    return f;
}

QByteArray samples16(std::initializer_list<qint16> values) {
    QByteArray bytes(qsizetype(values.size() * 2), '\0');
    qsizetype i = 0;
    for (qint16 v : values)
        qToLittleEndian(v, bytes.data() + 2 * i++);
    return bytes;
}

const QString m4aScratchPattern = QStringLiteral("streaming_fallback_*");

} // namespace

class tst_AudioRecorderEncoding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestSupport::useRuntimeFolderOfThisProgram(); }
    void wavHeaderDescribes16kMono_data() {
        QTest::addColumn<int>("pcmBytes");
        QTest::newRow("empty") << 0;
        QTest::newRow("one chunk") << 6400;
    }

    void wavHeaderDescribes16kMono() {
        QFETCH(int, pcmBytes);
        const QByteArray pcm(pcmBytes, '\x11');
        const QByteArray wav = AudioRecorder::wrapPCMInWAV(pcm);
        QCOMPARE(wav.size(), 44 + pcmBytes);
        const auto* h = reinterpret_cast<const uchar*>(wav.constData());
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(qFromLittleEndian<quint32>(h + 4), quint32(pcmBytes + 36));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint32>(h + 16), 16u);
        QCOMPARE(qFromLittleEndian<quint16>(h + 20), quint16(1));
        QCOMPARE(qFromLittleEndian<quint16>(h + 22), quint16(1));
        QCOMPARE(qFromLittleEndian<quint32>(h + 24), 16000u);
        QCOMPARE(qFromLittleEndian<quint32>(h + 28), 32000u);
        QCOMPARE(qFromLittleEndian<quint16>(h + 32), quint16(2));
        QCOMPARE(qFromLittleEndian<quint16>(h + 34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(qFromLittleEndian<quint32>(h + 40), quint32(pcmBytes));
        QCOMPARE(wav.mid(44), pcm);
    }

    void floatSamplesDivideBy32767() {
        QCOMPARE(AudioRecorder::pcmInt16ToFloat32(QByteArray("\xff\x7f", 2)), std::vector<float>{1.0f});
        QCOMPARE(AudioRecorder::pcmInt16ToFloat32(QByteArray("\x00\x80", 2)).front(), -32768.0f / 32767.0f);
        QCOMPARE(AudioRecorder::pcmInt16ToFloat32(QByteArray("\x01\x00\x07", 3)).size(), std::size_t(1));
        QVERIFY(AudioRecorder::pcmInt16ToFloat32(QByteArray("\x01", 1)).empty());
    }

    void levelsAreDecibelsAbove60_data() {
        QTest::addColumn<QByteArray>("pcm");
        QTest::addColumn<float>("level");
        QTest::newRow("silence") << samples16({0, 0, 0, 0}) << 0.0f;
        QTest::newRow("a tenth of full scale") << samples16({3277, -3277, 3277, -3277}) << 0.6667f;
        QTest::newRow("full scale") << samples16({32767, -32767}) << 1.0f;
        QTest::newRow("one byte") << QByteArray("\x10", 1) << 0.0f;
        QTest::newRow("-60 dBFS") << samples16({33, -33}) << 0.0f;
    }

    void levelsAreDecibelsAbove60() {
        QFETCH(QByteArray, pcm);
        QFETCH(float, level);
        QVERIFY(std::fabs(AudioRecorder::computeAudioLevel(pcm) - level) < 0.002f);
    }

    void oggRecordingsDecode() {
        QByteArray pcm(32000, '\0'); // one second
        for (int i = 0; i < 16000; ++i)
            qToLittleEndian(qint16(8000 * std::sin(i * 0.1)), pcm.data() + 2 * i);
        const QByteArray ogg = AudioRecorder::encodePCMToOGG(pcm);
        QVERIFY(ogg.startsWith("OggS"));
        const auto decoded = OggOpus::OGGOpusDecoder().decode(ogg);
        QVERIFY(decoded.samples.size() > 47000 && decoded.samples.size() <= 48000);
    }

    void m4aRecordingsAreAacAt48kMono() {
        QByteArray pcm(32000, '\0'); // one second
        for (int i = 0; i < 16000; ++i)
            qToLittleEndian(qint16(8000 * std::sin(i * 0.1)), pcm.data() + 2 * i);
        const QStringList before = PrivateTemporaryFiles::matching(m4aScratchPattern);
        const QByteArray m4a = AudioRecorder::encodePCMToM4A(pcm);
        QTRY_VERIFY(PrivateTemporaryFiles::addedSince(before, m4aScratchPattern).isEmpty());
        QCOMPARE(m4a.mid(4, 8), QByteArray("ftypM4A "));
        // The track's sample entry: MPEG-4 audio, which AAC is.
        QVERIFY(m4a.contains("mp4a"));
        // 64 kbit/s is 8000 bytes a second; the index and the encoder's first frame add a little.
        QVERIFY2(m4a.size() > 6000 && m4a.size() < 11000, qPrintable(QString::number(m4a.size())));
        AacMp4Decoder decoder(m4a);
        QCOMPARE(decoder.sampleRate(), 48000);
        QCOMPARE(decoder.channelCount(), 1);
        QCOMPARE(RecordingHistoryManager::audioDurationMS(m4a), std::optional<qint64>(1000));
    }

    void m4aEncodingRefusesNoAudio_data() {
        QTest::addColumn<QByteArray>("pcm");
        QTest::newRow("no bytes") << QByteArray();
        QTest::newRow("half a sample") << QByteArray(1, '\x10');
    }
    void m4aEncodingRefusesNoAudio() {
        QFETCH(QByteArray, pcm);
        const QStringList before = PrivateTemporaryFiles::matching(m4aScratchPattern);
        try {
            AudioRecorder::encodePCMToM4A(pcm);
            QFAIL("encoded nothing");
        } catch (const AudioRecorderError& error) {
            QCOMPARE(error, AudioRecorderError(AudioRecorderError::Code::recordingFailed,
                                               QStringLiteral("M4A encoding failed: no audio to encode")));
        }
        QTRY_VERIFY(PrivateTemporaryFiles::addedSince(before, m4aScratchPattern).isEmpty());
    }

    void formatsHaveRawValues() {
        QCOMPARE(AudioRecorder::formatFromRawValue(QStringLiteral("wav")),
                 std::optional(AudioRecorder::Format::wav));
        QCOMPARE(AudioRecorder::formatFromRawValue(QStringLiteral("m4a")),
                 std::optional(AudioRecorder::Format::m4a));
        QCOMPARE(AudioRecorder::formatFromRawValue(QStringLiteral("ogg")),
                 std::optional(AudioRecorder::Format::ogg));
        QVERIFY(!AudioRecorder::formatFromRawValue(QStringLiteral("WAV")));
        QCOMPARE(AudioRecorder::mimeType(AudioRecorder::Format::ogg), QStringLiteral("audio/ogg"));
        QCOMPARE(AudioRecorderError(AudioRecorderError::Code::recordingFailed, QStringLiteral("x"))
                     .technicalDescription(),
                 QStringLiteral("recordingFailed: x"));
    }

    void downmixReadsEveryLayout_data() {
        QTest::addColumn<PCMStreamFormat>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<float>("expected");
        using F = PCMStreamFormat;
        QTest::newRow("16-bit stereo interleaved")
            << format(16, 2, F::isSignedInteger) << samples16({16384, -32768})
            << (16384.0f / 32767 - 32768.0f / 32767) / 2;
        QTest::newRow("16-bit big-endian") << format(16, 1, F::isSignedInteger | F::isBigEndian)
                                           << QByteArray("\x40\x00", 2) << 16384.0f / 32767;
        QTest::newRow("24-bit little-endian minimum")
            << format(24, 1, F::isSignedInteger) << QByteArray("\x00\x00\x80", 3) << -8388608.0f / 8388607;
        QTest::newRow("24-bit big-endian") << format(24, 1, F::isSignedInteger | F::isBigEndian)
                                           << QByteArray("\x40\x00\x00", 3) << 4194304.0f / 8388607;
        QTest::newRow("32-bit integer minimum")
            << format(32, 1, F::isSignedInteger) << QByteArray("\x00\x00\x00\x80", 4) << -1.0f;
        QTest::newRow("8-bit") << format(8, 1, F::isSignedInteger) << QByteArray("\x81", 1) << -1.0f;
        float half = 0.5f;
        QTest::newRow("float") << format(32, 1, F::isFloat)
                               << QByteArray(reinterpret_cast<const char*>(&half), 4) << 0.5f;
    }

    void downmixReadsEveryLayout() {
        QFETCH(PCMStreamFormat, format);
        QFETCH(QByteArray, data);
        QFETCH(float, expected);
        const PCMBuffer buffer{data.constData(), std::uint32_t(data.size()), format.channelsPerFrame};
        float out = 99;
        QVERIFY(PulsePCMDownmixer::downmixToMonoFloat32(std::span(&buffer, 1), format, 1, &out, 1));
        QCOMPARE(out, expected);
    }

    void downmixRefusesWhatItCannotRead_data() {
        QTest::addColumn<PCMStreamFormat>("format");
        using F = PCMStreamFormat;
        QTest::newRow("20 bits") << format(20, 1, F::isSignedInteger);
        QTest::newRow("big-endian float") << format(32, 1, F::isFloat | F::isBigEndian);
        QTest::newRow("64-bit float") << format(64, 1, F::isFloat);
        QTest::newRow("unsigned") << format(16, 1, 0);
        QTest::newRow("no channels") << format(16, 0, F::isSignedInteger);
        PCMStreamFormat notLinear = format(16, 1, F::isSignedInteger);
        notLinear.isLinearPCM = false;
        QTest::newRow("not linear PCM") << notLinear;
    }

    void downmixRefusesWhatItCannotRead() {
        QFETCH(PCMStreamFormat, format);
        const QByteArray data(64, '\0');
        const PCMBuffer buffer{data.constData(), 64, 1};
        float out[4];
        QVERIFY(!PulsePCMDownmixer::downmixToMonoFloat32(std::span(&buffer, 1), format, 1, out, 4));
    }

    void downmixChecksSizes() {
        const auto f = format(16, 2, PCMStreamFormat::isSignedInteger);
        const QByteArray data = samples16({1, 2, 3});
        const PCMBuffer buffer{data.constData(), std::uint32_t(data.size()), 2};
        float out[4];
        QVERIFY(!PulsePCMDownmixer::downmixToMonoFloat32(std::span(&buffer, 1), f, 2, out,
                                                         4)); // ends past the data
        QVERIFY(!PulsePCMDownmixer::downmixToMonoFloat32(std::span(&buffer, 1), f, 1, out, 0)); // no room
        QVERIFY(!PulsePCMDownmixer::downmixToMonoFloat32(std::span(&buffer, 1), f, 0, out, 4));
        QVERIFY(!PulsePCMDownmixer::downmixToMonoFloat32({}, f, 1, out, 4));
    }

    void planarChannelsWithoutDataAreSkipped() {
        const auto f = format(16, 2, PCMStreamFormat::isSignedInteger | PCMStreamFormat::isNonInterleaved);
        const QByteArray left = samples16({32767, 0});
        PCMBuffer buffers[2] = {{left.constData(), 4, 1}, {nullptr, 4, 1}};
        float out[2];
        QVERIFY(PulsePCMDownmixer::downmixToMonoFloat32(buffers, f, 2, out, 2));
        QCOMPARE(out[0], 1.0f);
        buffers[0].data = nullptr;
        QVERIFY(!PulsePCMDownmixer::downmixToMonoFloat32(buffers, f, 2, out, 2));
    }

    void bufferLayouts() {
        const auto interleaved =
            PulseAudioBufferLayout::make(format(16, 2, PCMStreamFormat::isSignedInteger), 512);
        QCOMPARE(interleaved->bufferCount, 1);
        QCOMPARE(interleaved->bytesPerBuffer, 2048);
        QCOMPARE(interleaved->channelsPerBuffer, 2u);
        const auto planar = PulseAudioBufferLayout::make(
            format(32, 2, PCMStreamFormat::isFloat | PCMStreamFormat::isNonInterleaved), 512);
        QCOMPARE(planar->bufferCount, 2);
        QCOMPARE(planar->totalByteCount, 4096);
        QVERIFY(planar->isNonInterleaved);
        QVERIFY(!PulseAudioBufferLayout::make(format(16, 2, PCMStreamFormat::isSignedInteger), 0));
        QVERIFY(!PulseAudioBufferLayout::make(format(16, 0, PCMStreamFormat::isSignedInteger), 10));
    }

    void pulseFormatsMapToLayouts() {
        QCOMPARE(PCMStreamFormat::fromPulse(PA_SAMPLE_S16LE, 48000, 2)->bytesPerFrame, 4u);
        QVERIFY(PCMStreamFormat::fromPulse(PA_SAMPLE_S24BE, 44100, 1)->formatFlags &
                PCMStreamFormat::isBigEndian);
        QVERIFY(!PCMStreamFormat::fromPulse(PA_SAMPLE_U8, 8000, 1));
        QVERIFY(!PCMStreamFormat::fromPulse(PA_SAMPLE_S24_32LE, 48000, 2));
        QVERIFY(!PCMStreamFormat::fromPulse(PA_SAMPLE_FLOAT32BE, 48000, 2));
    }
};

ORVO_TEST_MAIN(tst_AudioRecorderEncoding)
#include "tst_AudioRecorderEncoding.moc"
