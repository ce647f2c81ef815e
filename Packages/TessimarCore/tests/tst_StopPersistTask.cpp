#include "StreamingFixture.h"

#include <OggOpus/OGGOpusError.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace TessimarCore;

namespace {

using Output = std::optional<StopAudioPersistence::Output>;

Output settledOutput(const StopTranscriptionSnapshot::AudioPersistTask& task) {
    return TestSupport::await([](StopTranscriptionSnapshot::AudioPersistTask persist) -> QCoro::Task<Output> {
        co_return co_await CommonKit::awaitCompletion(persist);
    }(task));
}

QByteArray speech(int chunks) {
    QByteArray pcm;
    for (int i = 0; i < chunks; ++i)
        pcm += voicedChunk(i);
    return pcm;
}

// Saves into a folder of the test and counts its calls.
struct FolderSaver {
    QString folder;
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<QString> format = std::make_shared<QString>();
    std::shared_ptr<qint64> durationMS = std::make_shared<qint64>(0);

    StopAudioPersistence::Saver saver() const {
        return [*this](QByteArray audio, qint64 milliseconds,
                       QString extension) -> QCoro::Task<std::optional<AudioFileInfo>> {
            ++*calls;
            *format = extension;
            *durationMS = milliseconds;
            const QString name = QStringLiteral("stop.") + extension;
            QFile file(folder + QLatin1Char('/') + name);
            if (!file.open(QIODevice::WriteOnly) || file.write(audio) != audio.size())
                co_return std::nullopt;
            co_return AudioFileInfo{name, milliseconds, audio.size()};
        };
    }
};

} // namespace

// Storing the stopped recording: off the main thread, Ogg/Opus or WAV, one handle for many readers.
class tst_StopPersistTask : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyCaptureStoresNothing() {
        QVERIFY(!LLMTranscriptionService::makeStopPersistTask({}, 0, std::nullopt));
    }

    // The stored Ogg decodes with an independent decoder to the length that was recorded.
    void oggDecodesElsewhere() {
        QTemporaryDir folder;
        FolderSaver saver{folder.path()};
        const auto task = LLMTranscriptionService::makeStopPersistTask(speech(10), 2000,
                                                                       QStringLiteral("chat"), saver.saver());
        const Output output = settledOutput(task);
        QVERIFY(output && output->file);
        QCOMPARE(output->format, QStringLiteral("ogg"));
        QCOMPARE(*saver.format, QStringLiteral("ogg"));
        QCOMPARE(*saver.durationMS, 2000);
        QVERIFY(output->audioData.startsWith("OggS"));
        const QString decoded = folder.filePath(QStringLiteral("decoded.wav"));
        QCOMPARE(
            QProcess::execute(QStringLiteral("opusdec"),
                              {QStringLiteral("--quiet"), QStringLiteral("--rate"), QStringLiteral("16000"),
                               folder.filePath(output->file->filename), decoded}),
            0);
        // 2 s of 16 kHz 16-bit mono.
        const qint64 bytes = QFileInfo(decoded).size();
        QVERIFY2(bytes > 63000 && bytes < 65000, qPrintable(QString::number(bytes)));
    }

    // An encoder that fails leaves the recording as WAV; a saver that stores nothing still hands the
    // bytes on.
    void fallbacks_data() {
        QTest::addColumn<bool>("encoderFails");
        QTest::addColumn<bool>("saverStores");
        QTest::addColumn<QString>("format");
        QTest::newRow("encoder fails") << true << true << "wav";
        QTest::newRow("nothing stored") << false << false << "ogg";
    }
    void fallbacks() {
        QFETCH(bool, encoderFails);
        QFETCH(bool, saverStores);
        QFETCH(QString, format);
        QTemporaryDir folder;
        FolderSaver saver{saverStores ? folder.path() : folder.path() + QStringLiteral("/missing")};
        StopAudioPersistence::Encoder encoder;
        if (encoderFails)
            encoder = [](const QByteArray&) -> QByteArray {
                throw OggOpus::OGGOpusError(OggOpus::OGGOpusError::Code::encodeFailed, -1);
            };
        const QByteArray pcm = speech(3);
        const Output output = settledOutput(
            LLMTranscriptionService::makeStopPersistTask(pcm, 600, std::nullopt, saver.saver(), encoder));
        QVERIFY(output);
        QCOMPARE(output->format, format);
        QCOMPARE(*saver.format, format);
        QCOMPARE(output->file.has_value(), saverStores);
        if (encoderFails) {
            QVERIFY(output->audioData.startsWith("RIFF"));
            QCOMPARE(output->audioData.size(), pcm.size() + 44);
        }
    }

    // Any number of readers see one encoding and one save.
    void oneHandleManyReaders() {
        QTemporaryDir folder;
        FolderSaver saver{folder.path()};
        auto encodings = std::make_shared<std::atomic<int>>(0);
        const auto task = LLMTranscriptionService::makeStopPersistTask(
            speech(2), 400, std::nullopt, saver.saver(), [encodings](const QByteArray& pcm) {
                ++*encodings;
                return pcm.left(100);
            });
        const Output first = settledOutput(task);
        const Output second = settledOutput(task);
        QVERIFY(first && second);
        QCOMPARE(first->audioData, second->audioData);
        QCOMPARE(first->file, second->file);
        QCOMPARE(encodings->load(), 1);
        QCOMPARE(*saver.calls, 1);
    }
};

ORVO_TEST_MAIN(tst_StopPersistTask)
#include "tst_StopPersistTask.moc"
