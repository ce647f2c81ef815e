#include "PrivateTemporaryFiles.h"

#include <CommonKit/CancellationToken.h>
#include <CommonKit/PrivateFiles.h>
#include <OggOpus/OGGOpusDecoder.h>
#include <OggOpus/OGGOpusError.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/HistoryAudioFilePreparer.h>
#include <TessimarCore/Services/Audio/HistoryPlaybackFrameRange.h>
#include <TessimarCore/Services/Audio/PlaybackError.h>
#include <TessimarCore/Services/Audio/WaveFileWriter.h>
#include <TestSupport/TestMain.h>

#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <sys/stat.h>

using namespace TessimarCore;
namespace Preparer = HistoryAudioFilePreparer;

Q_DECLARE_METATYPE(std::optional<HistoryPlaybackFrameRange>)

namespace {

// Sixteen-bit mono PCM at 16 kHz, a tone loud enough to survive encoding.
QByteArray pcmOf(double seconds) {
    QByteArray pcm(qsizetype(seconds * 16000) * 2, '\0');
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        samples[i] = qint16(8000 * std::sin(double(i) * 2 * M_PI * 440 / 16000));
    return pcm;
}

unsigned modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

QStringList temporaryFiles() {
    return PrivateTemporaryFiles::matching(QStringLiteral("*.wav"));
}

// None of the decoded copies made since `before` is left.
bool noneLeftSince(const QStringList& before) {
    return PrivateTemporaryFiles::addedSince(before, QStringLiteral("*.wav")).isEmpty();
}

template <typename Work>
std::optional<PlaybackError::Code> playbackErrorOf(Work work) {
    try {
        work();
    } catch (const PlaybackError& error) {
        return error.code();
    }
    return std::nullopt;
}

} // namespace

// Preparing kept recordings for the history player, with real files.
class tst_HistoryAudioFilePreparer : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return path;
    }
    QString writeOgg(const QString& name, double seconds) {
        return write(name, AudioRecorder::encodePCMToOGG(pcmOf(seconds)));
    }
    QString writeM4a(const QString& name, double seconds) {
        return write(name, AudioRecorder::encodePCMToM4A(pcmOf(seconds)));
    }
    // The frames the decoder gives for a file, decoded whole.
    static qint64 decodedFrames(const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const auto audio = OggOpus::OGGOpusDecoder().decode(file.readAll());
        return qint64(audio.samples.size()) / audio.channels;
    }

private Q_SLOTS:
    void initTestCase() { TestSupport::useRuntimeFolderOfThisProgram(); }
    void makesFrameRanges_data() {
        QTest::addColumn<double>("startTime");
        QTest::addColumn<double>("sampleRate");
        QTest::addColumn<qint64>("playable");
        QTest::addColumn<std::optional<HistoryPlaybackFrameRange>>("expected");
        using Range = std::optional<HistoryPlaybackFrameRange>;
        QTest::addRow("1.5 s at 48 kHz of 100,000 frames")
            << 1.5 << 48000.0 << qint64(100000) << Range(HistoryPlaybackFrameRange{72000, 28000});
        QTest::addRow("a negative start plays everything")
            << -3.0 << 48000.0 << qint64(100000) << Range(HistoryPlaybackFrameRange{0, 100000});
        QTest::addRow("a start that is not a number plays everything")
            << std::numeric_limits<double>::quiet_NaN() << 48000.0 << qint64(100)
            << Range(HistoryPlaybackFrameRange{0, 100});
        QTest::addRow("the last frame is the last start")
            << 99999.0 / 48000 << 48000.0 << qint64(100000) << Range(HistoryPlaybackFrameRange{99999, 1});
        QTest::addRow("a start at the end has nothing left")
            << 100000.0 / 48000 << 48000.0 << qint64(100000) << Range();
        QTest::addRow("a start past the end has nothing left")
            << 10.0 << 48000.0 << qint64(100000) << Range();
        QTest::addRow("a zero sample rate") << 0.0 << 0.0 << qint64(100000) << Range();
        QTest::addRow("no playable frames") << 0.0 << 48000.0 << qint64(0) << Range();
        QTest::addRow("2^32 frames remaining") << 0.0 << 48000.0 << qint64(0x100000000LL) << Range();
        QTest::addRow("2^32 - 1 frames remaining")
            << 0.0 << 48000.0 << qint64(0xFFFFFFFFLL) << Range(HistoryPlaybackFrameRange{0, 0xFFFFFFFFu});
    }
    void makesFrameRanges() {
        QFETCH(double, startTime);
        QFETCH(double, sampleRate);
        QFETCH(qint64, playable);
        QFETCH(std::optional<HistoryPlaybackFrameRange>, expected);
        QCOMPARE(HistoryPlaybackFrameRange::make(startTime, sampleRate, playable), expected);
    }

    void writesDecodedChunksFrameByFrame_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("samples");
        QTest::addColumn<qint64>("frames");
        QTest::addRow("a mono chunk of 960 samples") << 1 << 960 << qint64(960);
        QTest::addRow("a stereo chunk of 1,920 samples") << 2 << 1920 << qint64(960);
    }
    void writesDecodedChunksFrameByFrame() {
        QFETCH(int, channels);
        QFETCH(int, samples);
        QFETCH(qint64, frames);
        OggOpus::OGGOpusDecodedAudio chunk;
        chunk.channels = channels;
        for (int i = 0; i < samples; ++i)
            chunk.samples.push_back(float(i % 2 ? -0.5 : 0.25) * float(i % 7) / 7.0f);
        const QString path = m_folder.filePath(QStringLiteral("chunk-%1.wav").arg(channels));
        WaveFileWriter writer(path);
        writer.append(chunk);
        writer.finish();
        QCOMPARE(modeOf(path), 0600u);
        auto file = WaveAudioFile::open(path);
        QCOMPARE(file->frameCount(), frames);
        QCOMPARE(file->channelCount(), channels);
        QCOMPARE(file->sampleRate(), 48000);
        const auto read = file->readChannels(0, frames);
        for (qint64 frame = 0; frame < frames; ++frame) {
            for (int channel = 0; channel < channels; ++channel)
                QVERIFY(std::abs(read[std::size_t(channel)][std::size_t(frame)] -
                                 chunk.samples[std::size_t(frame * channels + channel)]) < 1e-3);
        }
    }

    void refusesChunksWithoutWholeFrames_data() {
        QTest::addColumn<int>("firstSamples");
        QTest::addColumn<int>("secondChannels");
        QTest::addColumn<double>("secondRate");
        QTest::addColumn<int>("secondSamples");
        QTest::addRow("a stereo chunk of 1,921 samples") << 1921 << 2 << 48000.0 << 2;
        QTest::addRow("a chunk without samples") << 0 << 2 << 48000.0 << 2;
        QTest::addRow("a later chunk with another channel count") << 1920 << 1 << 48000.0 << 960;
        QTest::addRow("a later chunk at another rate") << 1920 << 2 << 24000.0 << 960;
    }
    void refusesChunksWithoutWholeFrames() {
        QFETCH(int, firstSamples);
        QFETCH(int, secondChannels);
        QFETCH(double, secondRate);
        QFETCH(int, secondSamples);
        WaveFileWriter writer(m_folder.filePath(QStringLiteral("refused.wav")));
        const auto code = playbackErrorOf([&] {
            writer.append({std::vector<float>(std::size_t(firstSamples), 0.1f), 48000, 2});
            writer.append({std::vector<float>(std::size_t(secondSamples), 0.1f), secondRate, secondChannels});
        });
        QCOMPARE(code, std::optional(PlaybackError::Code::invalidBuffer));
    }

    void decodesAnOggRecordingIntoAnOwnedTemporaryFile() {
        const QString path = writeOgg(QStringLiteral("2025-01-02_03-04-05_ABCDEF12.ogg"), 2.0);
        const QStringList before = temporaryFiles();
        auto prepared = Preparer::preparePlayback(path, QStringLiteral("2025-01-02_03-04-05_ABCDEF12.OGG"));
        QVERIFY(prepared->temporaryPath.has_value());
        QVERIFY(
            prepared->temporaryPath->startsWith(CommonKit::PrivateFiles::privateTemporaryDirectory() + '/'));
        QVERIFY(QFileInfo::exists(*prepared->temporaryPath));
        QCOMPARE(modeOf(*prepared->temporaryPath), 0600u);
        QCOMPARE(prepared->audioFile->sampleRate(), 48000);
        const qint64 frames = decodedFrames(path);
        QVERIFY(std::abs(frames - 96000) < 960);
        QCOMPARE(prepared->playableFrameCount, frames);
        QCOMPARE(prepared->duration, double(frames) / 48000);
        QVERIFY(prepared->audioFile->frameCount() >= prepared->playableFrameCount);
        const QString temporary = *prepared->temporaryPath;
        prepared.reset();
        QVERIFY(!QFileInfo::exists(temporary));
        QTRY_VERIFY(noneLeftSince(before));
    }

    void decodesAnM4aRecordingIntoAnOwnedTemporaryFile() {
        const QString path = writeM4a(QStringLiteral("2025-01-02_03-04-05_ABCDEF12.m4a"), 1.5);
        const QStringList before = temporaryFiles();
        auto prepared = Preparer::preparePlayback(path, QStringLiteral("2025-01-02_03-04-05_ABCDEF12.m4a"));
        QVERIFY(prepared->temporaryPath.has_value());
        QVERIFY(
            prepared->temporaryPath->startsWith(CommonKit::PrivateFiles::privateTemporaryDirectory() + '/'));
        QCOMPARE(modeOf(*prepared->temporaryPath), 0600u);
        QCOMPARE(prepared->audioFile->sampleRate(), 48000);
        QCOMPARE(prepared->audioFile->channelCount(), 1);
        QCOMPARE(prepared->playableFrameCount, qint64(72000));
        QCOMPARE(prepared->duration, 1.5);
        const QString temporary = *prepared->temporaryPath;
        prepared.reset();
        QVERIFY(!QFileInfo::exists(temporary));
        QTRY_VERIFY(noneLeftSince(before));
    }

    // The native reader goes by the content, whatever the name says.
    void readsAWavInPlace_data() {
        QTest::addColumn<QString>("storedName");
        QTest::addRow("under a WAV name") << "kept.wav";
        QTest::addRow("under an M4A name") << "kept.m4a";
    }
    void readsAWavInPlace() {
        QFETCH(QString, storedName);
        const QString path = write(storedName, AudioRecorder::wrapPCMInWAV(pcmOf(1.5)));
        auto prepared = Preparer::preparePlayback(path, storedName);
        QVERIFY(!prepared->temporaryPath);
        QCOMPARE(prepared->playableFrameCount, qint64(24000));
        QCOMPARE(prepared->duration, 1.5);
    }

    void refusesWhatItCannotPlay_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<PlaybackError::Code>("expected");
        const QByteArray wav = AudioRecorder::wrapPCMInWAV(pcmOf(0.5));
        const QByteArray m4a = AudioRecorder::encodePCMToM4A(pcmOf(0.5));
        QTest::addRow("an M4A name over other bytes")
            << QByteArray(100, 'x') << "x.m4a" << PlaybackError::Code::fileAccessFailed;
        // The index follows the audio, so a file cut short has none.
        QTest::addRow("an M4A recording cut short")
            << m4a.left(m4a.size() / 2) << "x.m4a" << PlaybackError::Code::fileAccessFailed;
        QTest::addRow("an M4A recording under a WAV name, cut short")
            << m4a.left(m4a.size() / 2) << "x.wav" << PlaybackError::Code::fileAccessFailed;
        QTest::addRow("a WAV without frames")
            << AudioRecorder::wrapPCMInWAV({}) << "x.wav" << PlaybackError::Code::invalidBuffer;
        QTest::addRow("a WAV name over other bytes")
            << QByteArray(100, 'x') << "x.wav" << PlaybackError::Code::fileAccessFailed;
        QTest::addRow("a truncated WAV header")
            << wav.left(30) << "x.wav" << PlaybackError::Code::fileAccessFailed;
    }
    void refusesWhatItCannotPlay() {
        QFETCH(QByteArray, content);
        QFETCH(QString, storedName);
        QFETCH(PlaybackError::Code, expected);
        const QString path = write(QStringLiteral("refused-") + QTest::currentDataTag(), content);
        QCOMPARE(playbackErrorOf([&] { Preparer::preparePlayback(path, storedName); }),
                 std::optional(expected));
    }

    void limitsTheDecodedFrames_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<qint64>("shortBy");
        QTest::addColumn<bool>("accepted");
        for (const char* extension : {"ogg", "m4a"}) {
            QTest::addRow("an %s recording, a limit of exactly its frames", extension)
                << extension << qint64(0) << true;
            QTest::addRow("an %s recording, a limit one frame short", extension)
                << extension << qint64(1) << false;
        }
    }
    void limitsTheDecodedFrames() {
        QFETCH(QString, extension);
        QFETCH(qint64, shortBy);
        QFETCH(bool, accepted);
        const bool ogg = extension == QLatin1String("ogg");
        const QString name = QStringLiteral("limited.") + extension;
        const QString path = ogg ? writeOgg(name, 2.0) : writeM4a(name, 2.0);
        // The M4A recording decodes to exactly its recorded length at 48 kHz.
        const qint64 limit = (ogg ? decodedFrames(path) : 96000) - shortBy;
        const QString temporaryDirectory = CommonKit::PrivateFiles::privateTemporaryDirectory();
        const QStringList before = temporaryFiles();
        bool tooLarge = false;
        try {
            if (ogg)
                Preparer::prepareOggOpus(path, temporaryDirectory, limit);
            else
                Preparer::prepareMp4Audio(path, temporaryDirectory, limit);
        } catch (const OggOpus::OGGOpusError& error) {
            tooLarge = error.code() == OggOpus::OGGOpusError::Code::decodedAudioTooLarge;
        } catch (const PlaybackError& error) {
            tooLarge = error.code() == PlaybackError::Code::invalidBuffer;
        }
        QCOMPARE(tooLarge, !accepted);
        // Nothing is left behind either way: the accepted result was dropped at once.
        QTRY_VERIFY(noneLeftSince(before));
    }

    void aCancelledPreparationLeavesNoTemporaryFile() {
        const QString path = writeOgg(QStringLiteral("cancelled.ogg"), 1.0);
        const QStringList before = temporaryFiles();
        CommonKit::CancellationSource source;
        source.cancel();
        QVERIFY_THROWS_EXCEPTION(
            CommonKit::CancelledError,
            Preparer::preparePlayback(path, QStringLiteral("cancelled.ogg"), source.token()));
        QTRY_VERIFY(noneLeftSince(before));
    }
};

ORVO_TEST_MAIN(tst_HistoryAudioFilePreparer)
#include "tst_HistoryAudioFilePreparer.moc"
