#include "StoreTestSupport.h"

#include <Shared/Dictionary/DictionaryImportFileError.h>
#include <Shared/Dictionary/DictionaryImportFileLoader.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QSemaphore>
#include <QStringEncoder>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <unistd.h>

using namespace OrvoKeyboard;
using Code = DictionaryImportFileError::Code;

namespace {

// "ok", or the error's code name.
QString outcomeOf(const QString& path, DictionaryImportLoadedFile* loaded = nullptr) {
    try {
        DictionaryImportLoadedFile file =
            TestSupport::await(DictionaryImportFileLoader::loadImportFile(path));
        if (loaded)
            *loaded = std::move(file);
        return QStringLiteral("ok");
    } catch (const DictionaryImportFileError& error) {
        static const char* const names[] = {"tooLarge", "unreadable", "readFailed"};
        return QLatin1String(names[int(error.code())]);
    }
}

} // namespace

// Reading the file a user picked for an import: the size limit before any byte is read, strict UTF-8, the
// source kind by extension.
class tst_DictionaryImportFile : public QObject {
    Q_OBJECT

    QString folder;

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = folder + QLatin1Char('/') + name;
        StoreTestSupport::writeFile(path, bytes);
        return path;
    }

private Q_SLOTS:
    void initTestCase() { folder = StoreTestSupport::freshFolder(QStringLiteral("import-files")); }

    void loads_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QString>("kind");
        const QByteArray line = QByteArrayLiteral("orvo\n");
        QByteArray atLimit = line.repeated(200'000);
        QCOMPARE(atLimit.size(), 1'000'000);
        QTest::addRow("exactly 1,000,000 bytes") << "limit.txt" << atLimit << "ok"
                                                 << ""
                                                 << "text";
        QTest::addRow("1,000,001 bytes") << "over.txt" << atLimit + "x"
                                         << "tooLarge"
                                         << ""
                                         << "";
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QTest::addRow("UTF-16 with a byte-order mark")
            << "utf16.txt" << QByteArray(utf16.encode(QStringLiteral("café\nthé\n"))) << "unreadable"
            << ""
            << "";
        QTest::addRow("Latin-1 with letters beyond ASCII")
            << "latin1.txt" << QStringLiteral("café\nnaïve\n").toLatin1() << "unreadable"
            << ""
            << "";
        QTest::addRow("UTF-8 cut inside a letter") << "cut.txt" << QByteArray("caf\xc3", 4) << "unreadable"
                                                   << ""
                                                   << "";
        QTest::addRow("UTF-8 letters") << "words.txt" << QStringLiteral("café\nnaïve\n").toUtf8() << "ok"
                                       << "café\nnaïve\n"
                                       << "text";
        QTest::addRow("an upper-case CSV extension") << "terms.CSV" << QByteArray("term\norvo,\n") << "ok"
                                                     << "term\norvo,\n"
                                                     << "csv";
        QTest::addRow("an empty file") << "empty.txt" << QByteArray() << "ok"
                                       << ""
                                       << "text";
        QTest::addRow("no extension") << "terms" << QByteArray("a\n") << "ok"
                                      << "a\n"
                                      << "text";
    }
    void loads() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, outcome);
        QFETCH(QString, contents);
        QFETCH(QString, kind);
        DictionaryImportLoadedFile loaded;
        QCOMPARE(outcomeOf(write(name, bytes), &loaded), outcome);
        if (outcome != QLatin1String("ok"))
            return;
        QCOMPARE(loaded.name, name);
        QCOMPARE(rawValue(loaded.sourceKind), kind);
        if (bytes.size() > 1000)
            QCOMPARE(loaded.contents.size(), bytes.size());
        else
            QCOMPARE(loaded.contents, contents);
    }

    void aMissingOrClosedFileIsAReadFailure() {
        QCOMPARE(outcomeOf(folder + QStringLiteral("/missing.txt")), QStringLiteral("readFailed"));
        const QString closed = write(QStringLiteral("closed.txt"), "a\n");
        QFile::setPermissions(closed, QFileDevice::Permissions());
        // Root reads a file whatever its permissions say.
        if (::geteuid() != 0)
            QCOMPARE(outcomeOf(closed), QStringLiteral("readFailed"));
        QCOMPARE(outcomeOf(folder), QStringLiteral("readFailed"));
    }

    // The file is read away from the caller's thread, which the task resumes on.
    void readsOnTheThreadPool() {
        const QString path = write(QStringLiteral("thread.txt"), "a\n");
        QThread* caller = QThread::currentThread();
        QThread* resumedOn = nullptr;
        QString contents;
        auto task = [&]() -> QCoro::Task<> {
            const auto file = co_await DictionaryImportFileLoader::loadImportFile(path);
            resumedOn = QThread::currentThread();
            contents = file.contents;
        };
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        // The pool's only thread is held, so the read waits until it is let go: it runs there.
        QSemaphore hold;
        QThreadPool::globalInstance()->start([&] { hold.acquire(); });
        auto running = task();
        QVERIFY(contents.isEmpty());
        hold.release();
        TestSupport::await(std::move(running));
        QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
        QCOMPARE(resumedOn, caller);
        QCOMPARE(contents, QStringLiteral("a\n"));
    }

    void nameFiltersOfferTextAndCsv() {
        const QStringList filters = DictionaryImportFileLoader::nameFilters();
        QCOMPARE(filters.size(), 3);
        QVERIFY2(filters.first().contains(QStringLiteral("*.txt")), qPrintable(filters.first()));
        QCOMPARE(filters.at(1), QStringLiteral("Text (*.txt)"));
        QCOMPARE(filters.at(2), QStringLiteral("CSV (*.csv)"));
    }
};

ORVO_TEST_MAIN(tst_DictionaryImportFile)
#include "tst_DictionaryImportFile.moc"
