#include "../src/Services/Audio/AacMp4Decoder.h"
#include "../src/Services/Audio/FFmpegLibrary.h"

#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TestSupport/TestMain.h>

#include <link.h>

using namespace TessimarCore;

namespace {

// The libraries of this process whose file name holds `part`.
QStringList loadedLibraries(const char* part) {
    struct Search {
        const char* part;
        QStringList found;
    } search{part, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            const QString name = QString::fromLocal8Bit(info->dlpi_name);
            if (name.contains(QLatin1String(search->part)))
                search->found << name;
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

// FFmpeg's libraries are loaded when an M4A file is first written or read, never at a program's start.
class tst_FFmpegLibrary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // First: nothing before it in this program may touch an M4A file.
    void theLibrariesLoadAtTheFirstM4A() {
        QCOMPARE(loadedLibraries("libav"), QStringList());
        QCOMPARE(loadedLibraries("libswresample"), QStringList());
        // Telling an MP4 file from another needs no decoder.
        QVERIFY(!AacMp4Decoder::looksLikeMp4(QByteArray("RIFF\0\0\0\0WAVE", 12)));
        QCOMPARE(loadedLibraries("libav"), QStringList());

        const QByteArray m4a = AudioRecorder::encodePCMToM4A(QByteArray(32000, '\0'));
        QVERIFY(AacMp4Decoder::looksLikeMp4(m4a));
        for (const char* library : FFmpegLibrary::systemLibraries)
            QCOMPARE(loadedLibraries(library).size(), 1);
        QCOMPARE(&FFmpegLibrary::require(Mp4AudioError::Code::unreadable),
                 &FFmpegLibrary::require(Mp4AudioError::Code::encodingFailed));
    }

    void aMissingPieceIsNamed_data() {
        QTest::addColumn<int>("replaced");
        QTest::addColumn<QByteArray>("library");
        QTest::addColumn<QString>("failure");
        QTest::addRow("a library that is not installed")
            << 1 << QByteArray("libavcodec.so.0") << QStringLiteral("libavcodec.so.0 cannot be loaded");
        QTest::addRow("another library in place of the container library's")
            << 0 << QByteArray("libz.so.1") << QStringLiteral("FFmpeg has no function av_find_best_stream");
    }

    void aMissingPieceIsNamed() {
        QFETCH(int, replaced);
        QFETCH(QByteArray, library);
        QFETCH(QString, failure);
        FFmpegLibrary::LibraryNames names = FFmpegLibrary::systemLibraries;
        names[std::size_t(replaced)] = library.constData();
        QString reported;
        QVERIFY(!FFmpegLibrary::open(names, reported));
        QCOMPARE(reported, failure);
    }

    void theSystemLibrariesHaveEveryFunction() {
        QString reported;
        const std::optional<FFmpegLibrary> library =
            FFmpegLibrary::open(FFmpegLibrary::systemLibraries, reported);
        QVERIFY2(library, qPrintable(reported));
        QCOMPARE(library->describe(AVERROR(ENOMEM)), QStringLiteral("Cannot allocate memory"));
    }
};

ORVO_TEST_MAIN(tst_FFmpegLibrary)
#include "tst_FFmpegLibrary.moc"
