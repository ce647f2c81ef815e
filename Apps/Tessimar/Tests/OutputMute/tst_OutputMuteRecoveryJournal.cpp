#include <CommonKit/FileLock.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournal.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournalDocument.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournalError.h>
#include <TestSupport/SmallDisk.h>
#include <TestSupport/TestMain.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace OrvoKeyboardHelper;
using Entry = OutputMuteRecoveryJournal::Entry;
using Phase = OutputMuteRecoveryJournal::Phase;
using Profile = RecordingOutputRouteProfile;
using Error = OutputMuteRecoveryJournalError;
using Code = OutputMuteRecoveryJournalError::Code;
using CommonKit::StorageFault;

namespace {

// Lets the other program's hold of the lock go and waits for the caller's thread, however the test ends.
struct CallerJoined {
    std::optional<CommonKit::FileLock>& other;
    std::thread& caller;
    ~CallerJoined() {
        other.reset();
        caller.join();
    }
};

Entry entry(const QString& uid, std::optional<Profile> profile = Profile::standard,
            Phase phase = Phase::owned, QUuid operation = QUuid::createUuid()) {
    return Entry{operation, uid, profile, false, phase, 1766030400123.5, 0};
}

QJsonObject storedEntry(const QString& uid, const QJsonValue& profile = QStringLiteral("standard"),
                        const QString& phase = QStringLiteral("owned")) {
    QJsonObject object{{"acquiredAt", 1766030400123.5},
                       {"operationID", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                       {"originalMuted", false},
                       {"outputUID", uid},
                       {"phase", phase},
                       {"retryCount", 0}};
    if (!profile.isUndefined())
        object.insert("routeProfile", profile);
    return object;
}

QByteArray document(int schema, const QJsonArray& entries) {
    return QJsonDocument(QJsonObject{{"entries", entries}, {"schemaVersion", schema}})
        .toJson(QJsonDocument::Compact);
}

mode_t modeOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList directoryNames(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

// Fails the write step named by `operation` with EIO; the others run for real.
OutputMuteRecoveryJournal::SystemCalls failing(const QString& operation) {
    auto calls = OutputMuteRecoveryJournal::SystemCalls::live();
    const auto fail = [](int) {
        errno = EIO;
        return -1;
    };
    if (operation == "open_temp")
        calls.open = [live = calls.open](const char* path, int flags, mode_t mode) {
            if (flags & O_DIRECTORY)
                return live(path, flags, mode);
            errno = EIO;
            return -1;
        };
    else if (operation == "open_directory")
        calls.open = [live = calls.open](const char* path, int flags, mode_t mode) {
            if (!(flags & O_DIRECTORY))
                return live(path, flags, mode);
            errno = EIO;
            return -1;
        };
    else if (operation == "chmod_temp")
        calls.fchmod = [](int, mode_t) {
            errno = EIO;
            return -1;
        };
    else if (operation == "write_temp")
        calls.write = [](int, const char*, size_t) -> ssize_t { return 0; };
    else if (operation == "full_sync_temp" || operation == "sync_directory") {
        const bool directory = operation == "sync_directory";
        calls.fsync = [directory, fail](int fd) {
            struct stat status {};
            ::fstat(fd, &status);
            return S_ISDIR(status.st_mode) == directory ? fail(fd) : ::fsync(fd);
        };
    } else if (operation == "close_temp")
        calls.close = [](int fd) {
            ::close(fd);
            errno = EIO;
            return -1;
        };
    else if (operation == "rename")
        calls.rename = [](const char*, const char*) {
            errno = EIO;
            return -1;
        };
    return calls;
}

} // namespace

class tst_OutputMuteRecoveryJournal : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_folder;

    OutputMuteRecoveryJournal
    journal(OutputMuteRecoveryJournal::SystemCalls calls = OutputMuteRecoveryJournal::SystemCalls::live()) {
        return OutputMuteRecoveryJournal(m_folder, std::move(calls));
    }
    QString journalPath() const { return m_folder + "/output-mute-recovery.json"; }

private Q_SLOTS:
    void init() {
        QVERIFY(m_root.isValid());
        m_folder = m_root.path() + "/" + QUuid::createUuid().toString(QUuid::Id128) + "/AudioRecovery";
    }

    void acceptance_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        const auto many = [](int count) {
            QJsonArray list;
            for (int i = 0; i < count; ++i)
                list.append(storedEntry(QStringLiteral("sink-%1").arg(i)));
            return list;
        };
        QTest::addRow("an empty journal is accepted") << document(3, {}) << true;
        QTest::addRow("32 entries are accepted") << document(3, many(32)) << true;
        QTest::addRow("33 entries are rejected") << document(3, many(33)) << false;
        QTest::addRow("schema 0 is rejected") << document(0, {}) << false;
        QTest::addRow("schema 4 is rejected") << document(4, {}) << false;
        QTest::addRow("schema 1 takes entries without a profile")
            << document(1, {storedEntry("a", QJsonValue::Undefined), storedEntry("b", QJsonValue::Null)})
            << true;
        QTest::addRow("schema 1 rejects a profiled entry") << document(1, {storedEntry("a")}) << false;
        QTest::addRow("schema 1 rejects one UID twice")
            << document(1, {storedEntry("a", QJsonValue::Undefined), storedEntry("a", QJsonValue::Undefined)})
            << false;
        QTest::addRow("schema 3 rejects an entry without a profile")
            << document(3, {storedEntry("a", QJsonValue::Undefined)}) << false;
        QTest::addRow("schema 3 takes one UID with two profiles")
            << document(3, {storedEntry("a"), storedEntry("a", "bluetoothLEHighBandwidth")}) << true;
        QTest::addRow("schema 3 rejects one UID twice with one profile")
            << document(3, {storedEntry("a"), storedEntry("a")}) << false;
        QTest::addRow("a phase in other case is rejected")
            << document(3, {storedEntry("a", "standard", "Owned")}) << false;
        QTest::addRow("a profile in other case is rejected")
            << document(3, {storedEntry("a", "Standard")}) << false;
        QTest::addRow("an empty UID is rejected") << document(3, {storedEntry("")}) << false;
        QTest::addRow("a NUL in a UID is rejected")
            << document(3, {storedEntry(QString("a") + QChar(0) + "b")}) << false;
        QJsonObject negative = storedEntry("a");
        negative["retryCount"] = -1;
        QTest::addRow("a negative retry count is rejected") << document(3, {negative}) << false;
        QJsonObject fractional = storedEntry("a");
        fractional["retryCount"] = 1.5;
        QTest::addRow("a fractional retry count is rejected") << document(3, {fractional}) << false;
        QJsonObject missing = storedEntry("a");
        missing.remove("originalMuted");
        QTest::addRow("a missing member is rejected") << document(3, {missing}) << false;
        QJsonObject lowerCase = storedEntry("a");
        lowerCase["operationID"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        lowerCase["unknown"] = 7;
        QTest::addRow("a lower-case operation and unknown keys are accepted")
            << document(3, {lowerCase}) << true;
        QTest::addRow("text that is not JSON is rejected") << QByteArray("{entries") << false;

        // Exactly 65,536 bytes with 32 entries, padded inside the UIDs; one more byte is too much.
        QJsonArray padded = many(32);
        const qsizetype base = document(3, padded).size();
        QJsonObject first = padded[0].toObject();
        first["outputUID"] = first["outputUID"].toString() + QString(65536 - base, QLatin1Char('x'));
        padded[0] = first;
        const QByteArray exact = document(3, padded);
        QCOMPARE(exact.size(), 65536);
        QTest::addRow("65,536 bytes are accepted") << exact << true;
        QTest::addRow("65,537 bytes are rejected") << exact + " " << false;
    }
    void acceptance() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QCOMPARE(OutputMuteRecoveryJournalDocument::read(bytes).has_value(), accepted);
    }

    // Schema 2's Bluetooth obligations past `prepared` were written before a crash could be told apart
    // from a handover: they read as needing recovery.
    void schemaTwoReading() {
        const auto read = OutputMuteRecoveryJournalDocument::read(
            document(2, {storedEntry("bt", "bluetoothClassicHighBandwidth", "owned"),
                         storedEntry("bt2", "bluetoothClassicHighBandwidth", "prepared"),
                         storedEntry("std", "standard", "owned")}));
        QVERIFY(read);
        QCOMPARE(read->size(), 3);
        QCOMPARE(read->at(0).phase, Phase::recoveryRequired);
        QCOMPARE(read->at(1).phase, Phase::prepared);
        QCOMPARE(read->at(2).phase, Phase::owned);
    }

    void normalisationAndOrder() {
        const Entry a = entry("b-sink");
        const Entry b = entry("a-sink", Profile::bluetoothLELowBandwidth);
        Entry a2 = entry("b-sink", Profile::standard, Phase::restoring);
        const QList<Entry> normalised = OutputMuteRecoveryJournalDocument::normalized({a, b, a2});
        QCOMPARE(normalised, (QList<Entry>{b, a2}));

        const QList<Entry> ordered = OutputMuteRecoveryJournalDocument::normalized(
            {entry("x", Profile::standard), entry("x", Profile::bluetoothClassicHighBandwidth),
             entry("w", Profile::standard)});
        QCOMPARE(ordered[0].outputUID, QString("w"));
        QCOMPARE(ordered[1].routeProfile, std::optional(Profile::bluetoothClassicHighBandwidth));
        QCOMPARE(ordered[2].routeProfile, std::optional(Profile::standard));
        QVERIFY(
            Entry::precedes(entry("x", std::nullopt), entry("x", Profile::bluetoothClassicHighBandwidth)));

        QList<Entry> tooMany;
        for (int i = 0; i < 33; ++i)
            tooMany.append(entry(QString::number(i)));
        try {
            OutputMuteRecoveryJournalDocument::encodeForWriting(tooMany);
            QFAIL("33 entries were encoded");
        } catch (const Error& error) {
            QCOMPARE(error, Error(Code::entryLimitExceeded, 33));
        }
    }

    void encodingIsCompactWithSortedKeys() {
        Entry stored = entry("sink");
        stored.operationID = QUuid("{0f8fad5b-d9cb-469f-a165-70867728950e}");
        QCOMPARE(
            OutputMuteRecoveryJournalDocument::encodeForWriting({stored}),
            QByteArray(
                R"({"entries":[{"acquiredAt":1766030400123.5,"operationID":"0F8FAD5B-D9CB-469F-A165-)"
                R"(70867728950E","originalMuted":false,"outputUID":"sink","phase":"owned","retryCount":0,)"
                R"("routeProfile":"standard"}],"schemaVersion":3})"));
        QCOMPARE(OutputMuteRecoveryJournalDocument::encodeForWriting({}),
                 QByteArray(R"({"entries":[],"schemaVersion":3})"));
    }

    void firstReadCreatesAnOwnerOnlyFolderAndNoFile() {
        auto store = journal();
        const auto snapshot = store.load();
        QVERIFY(snapshot.entries.isEmpty());
        QVERIFY(snapshot.quarantinePaths.isEmpty());
        QCOMPARE(modeOf(m_folder), mode_t(0700));
        QVERIFY(!QFileInfo::exists(journalPath()));

        const Entry first = entry("sink");
        store.upsert(first);
        QCOMPARE(modeOf(journalPath()), mode_t(0600));
        QCOMPARE(store.load().entries, QList<Entry>{first});
        QCOMPARE(directoryNames(m_folder),
                 (QStringList{"output-mute-recovery.json", "output-mute-recovery.lock"}));
        QCOMPARE(modeOf(m_folder + "/output-mute-recovery.lock"), mode_t(0600));
    }

    void upsertReplacesAndRemoveSettles() {
        auto store = journal();
        store.upsert(entry("sink", Profile::standard, Phase::mutationStarted));
        const Entry owned = entry("sink", Profile::standard, Phase::owned);
        store.upsert(owned);
        const Entry bluetooth = entry("bluez:00:11", Profile::bluetoothClassicHighBandwidth);
        store.upsert(bluetooth);
        QCOMPARE(store.load().entries, (QList<Entry>{bluetooth, owned}));
        store.remove("sink", Profile::bluetoothLELowBandwidth);
        QCOMPARE(store.load().entries.size(), 2);
        store.remove("sink", Profile::standard);
        QCOMPARE(store.load().entries, QList<Entry>{bluetooth});
        store.replaceEntries({});
        QCOMPARE(readFile(journalPath()), QByteArray(R"({"entries":[],"schemaVersion":3})"));

        for (int i = 0; i < 32; ++i)
            store.upsert(entry(QString::number(i)));
        const QByteArray before = readFile(journalPath());
        try {
            store.upsert(entry("one-too-many"));
            QFAIL("the 33rd obligation was stored");
        } catch (const Error& error) {
            QCOMPARE(error, Error(Code::entryLimitExceeded, 33));
        }
        QCOMPARE(readFile(journalPath()), before);
    }

    // The calls of the journal, by name, for the rows of the lock's tests.
    static QStringList callNames() {
        return {"upsert", "remove", "replaceEntries", "discardLegacyUIDEvidence", "load"};
    }
    static std::function<void()> journalCall(OutputMuteRecoveryJournal& store, const QString& name) {
        if (name == "upsert")
            return [&store] { store.upsert(entry("new")); };
        if (name == "remove")
            return [&store] { store.remove("old", Profile::standard); };
        if (name == "replaceEntries")
            return [&store] { store.replaceEntries({}); };
        if (name == "discardLegacyUIDEvidence")
            return [&store] { store.discardLegacyUIDEvidence(); };
        return [&store] { store.load(); };
    }

    // Every call waits while the journal's lock is held elsewhere (the other program's worker, here
    // another open file of the lock as another process has), and leaves the journal as it was until
    // then; it goes ahead once the lock is free within the lock's patience.
    void aCallWaitsForTheOtherProgramsHold_data() {
        QTest::addColumn<QString>("call");
        for (const QString& call : callNames())
            QTest::addRow("%s", qPrintable(call)) << call;
    }
    void aCallWaitsForTheOtherProgramsHold() {
        QFETCH(QString, call);
        const Entry old = entry("old");
        journal().upsert(old);
        const QString lock = m_folder + "/output-mute-recovery.lock";
        std::optional<CommonKit::FileLock> other = CommonKit::FileLock::acquire(lock);
        QVERIFY(other);
        const QByteArray before = readFile(journalPath());
        auto store = journal();
        std::atomic<bool> done = false;
        std::atomic<bool> failed = false;
        std::thread caller([&, run = journalCall(store, call)] {
            try {
                run();
            } catch (const std::exception&) {
                failed = true;
            }
            done = true;
        });
        // Whatever the test finds, the call ends before the test does.
        const CallerJoined joined{other, caller};
        QTest::qWait(200);
        QVERIFY(!done);
        QCOMPARE(readFile(journalPath()), before);
        other.reset();
        QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 30'000));
        QVERIFY(!failed);
        if (call == "upsert" || call == "remove" || call == "replaceEntries")
            QVERIFY(readFile(journalPath()) != before);
    }

    // A holder that keeps the lock past the patience (the other program stopped inside a stretch) holds
    // no call for longer: each gives up with a "lock" failure, changing nothing. Calls right after one
    // that gave up do not wait again, and once the holder lets go the next call goes through.
    void aCallGivesUpOnAHolderThatDoesNotLetGo_data() { aCallWaitsForTheOtherProgramsHold_data(); }
    void aCallGivesUpOnAHolderThatDoesNotLetGo() {
        QFETCH(QString, call);
        journal().upsert(entry("old"));
        const QString lock = m_folder + "/output-mute-recovery.lock";
        std::optional<CommonKit::FileLock> other = CommonKit::FileLock::acquire(lock);
        QVERIFY(other);
        const QByteArray before = readFile(journalPath());
        auto store = journal();
        std::atomic<bool> done = false;
        std::optional<Error> failure;
        std::thread caller([&, run = journalCall(store, call)] {
            try {
                run();
            } catch (const Error& error) {
                failure = error;
            }
            done = true;
        });
        const CallerJoined joined{other, caller};
        QElapsedTimer waited;
        waited.start();
        QVERIFY2(QTest::qWaitFor([&] { return done.load(); }, 10'000), "the call still waits after 10 s");
        QVERIFY(waited.elapsed() >= 900);
        QVERIFY(failure);
        QCOMPARE(*failure, Error::systemCall(QStringLiteral("lock"), ETIMEDOUT));
        QCOMPARE(readFile(journalPath()), before);

        QElapsedTimer again;
        again.start();
        QVERIFY_THROWS_EXCEPTION(Error, journalCall(store, call)());
        QVERIFY(again.elapsed() < 500);

        other.reset();
        QVERIFY_THROWS_NO_EXCEPTION(journalCall(store, "upsert")());
        QCOMPARE(store.load().entries.size(), 2);
    }

    // A stretch of calls and output changes holds the lock from its first call to its end: the other
    // program cannot take it between two calls. The journal's own calls inside it do not wait for it.
    void aHoldSpansTheCallsMadeInIt() {
        auto store = journal();
        const QString lock = m_folder + "/output-mute-recovery.lock";
        {
            const auto held = store.hold();
            QVERIFY(held);
            QVERIFY(!CommonKit::FileLock::acquire(lock, CommonKit::FileLock::Wait::nonBlocking));
            store.upsert(entry("sink"));
            QCOMPARE(store.load().entries.size(), 1);
            QVERIFY(!CommonKit::FileLock::acquire(lock, CommonKit::FileLock::Wait::nonBlocking));
        }
        QVERIFY(CommonKit::FileLock::acquire(lock, CommonKit::FileLock::Wait::nonBlocking));
        // Each call on its own releases it when it returns.
        store.upsert(entry("other"));
        QVERIFY(CommonKit::FileLock::acquire(lock, CommonKit::FileLock::Wait::nonBlocking));
    }

    void failedWriteStep_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("newContent");
        for (const char* step :
             {"open_temp", "chmod_temp", "write_temp", "full_sync_temp", "close_temp", "rename"})
            QTest::addRow("%s leaves the old journal", step) << QString(step) << false;
        QTest::addRow("a failed folder sync leaves the new content") << QString("sync_directory") << true;
        QTest::addRow("a folder that cannot be opened leaves the new content")
            << QString("open_directory") << true;
    }
    void failedWriteStep() {
        QFETCH(QString, operation);
        QFETCH(bool, newContent);
        const Entry old = entry("old");
        journal().upsert(old);
        const QByteArray before = readFile(journalPath());
        auto store = journal(failing(operation));
        const Entry added = entry("new");
        try {
            store.upsert(added);
            QFAIL("the write succeeded");
        } catch (const Error& error) {
            QCOMPARE(error.code(), Code::systemCall);
            QCOMPARE(error.operation(), operation);
            QCOMPARE(error.systemErrorCode(), EIO);
        }
        QCOMPARE(directoryNames(m_folder),
                 (QStringList{"output-mute-recovery.json", "output-mute-recovery.lock"}));
        if (newContent)
            QCOMPARE(journal().load().entries, (QList<Entry>{added, old}));
        else
            QCOMPARE(readFile(journalPath()), before);
    }

    void aDiskThatTakesNoMoreWrites_data() {
        QTest::addColumn<StorageFault>("fault");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("removing");
        QTest::addColumn<bool>("goesThrough");
        QTest::addRow("full: a new entry is refused") << StorageFault::full << 1 << false << false;
        QTest::addRow("full: the last entry goes, with the journal")
            << StorageFault::full << 1 << true << true;
        QTest::addRow("full: one entry of two is refused") << StorageFault::full << 2 << true << false;
        QTest::addRow("read-only: a new entry is refused") << StorageFault::readOnly << 1 << false << false;
        QTest::addRow("read-only: the last entry is refused") << StorageFault::readOnly << 1 << true << false;
        QTest::addRow("read-only without the journal's folder: a first entry is refused")
            << StorageFault::readOnly << 0 << false << false;
    }
    // On a disk that is full or read-only the journal still reads, and a change is refused as unwritable,
    // naming which, and leaves the journal as it was (no temporary file either), except the change that
    // leaves no entry on a full disk: that one removes the journal. Once there is room again, or the disk
    // is writable, changes go through.
    void aDiskThatTakesNoMoreWrites() {
        QFETCH(StorageFault, fault);
        QFETCH(int, stored);
        QFETCH(bool, removing);
        QFETCH(bool, goesThrough);
        TestSupport::SmallDisk disk(m_root.path() + "/" + QUuid::createUuid().toString(QUuid::Id128));
        QVERIFY2(disk.mount(1024 * 1024), qPrintable(disk.failure()));
        m_folder = disk.path() + "/AudioRecovery";
        auto store = journal();
        QList<Entry> entries;
        // In the journal's order, that of their outputs.
        for (int index = 0; index < stored; ++index) {
            entries.append(entry(QStringLiteral("sink-%1").arg(index)));
            store.upsert(entries.last());
        }
        const QByteArray before = readFile(journalPath());
        if (fault == StorageFault::full)
            QVERIFY2(disk.fill(), qPrintable(disk.failure()));
        else
            QVERIFY2(disk.makeReadOnly(), qPrintable(disk.failure()));
        QCOMPARE(store.load().entries, entries);

        const Entry added = entry("sink-new");
        const auto change = [&] {
            if (removing)
                store.remove(entries.last().outputUID, Profile::standard);
            else
                store.upsert(added);
        };
        try {
            change();
            QVERIFY2(goesThrough, "the change was written");
        } catch (const Error& error) {
            QVERIFY2(!goesThrough, qPrintable(error.technicalDescription()));
            QCOMPARE(error.code(), Code::unwritable);
            QCOMPARE(error.storageFault(), std::optional(fault));
        }
        // The lock stays, made by the first call.
        if (goesThrough) {
            QCOMPARE(directoryNames(m_folder), QStringList{"output-mute-recovery.lock"});
            QCOMPARE(store.load().entries, QList<Entry>());
            return;
        }
        QCOMPARE(directoryNames(m_folder),
                 stored > 0 ? (QStringList{"output-mute-recovery.json", "output-mute-recovery.lock"})
                            : QStringList());
        QCOMPARE(readFile(journalPath()), before);

        disk.makeRoom();
        QVERIFY2(disk.makeWritable(), qPrintable(disk.failure()));
        change();
        if (removing)
            entries.removeLast();
        else
            entries.append(added);
        QCOMPARE(store.load().entries, entries);
    }

    // A disk full to its last file, with the journal there but not its lock (made by a run before the
    // lock, or cleaned away): no program can take the lock nor change the journal, so the journal reads
    // without it, and a change is refused as unwritable, leaving it as it was.
    void aFullDiskWithoutTheLockFileStillReads() {
        TestSupport::SmallDisk disk(m_root.path() + "/" + QUuid::createUuid().toString(QUuid::Id128));
        QVERIFY2(disk.mount(1024 * 1024, 64), qPrintable(disk.failure()));
        m_folder = disk.path() + "/AudioRecovery";
        auto store = journal();
        const QList<Entry> entries{entry("sink-0"), entry("sink-1")};
        for (const Entry& stored : entries)
            store.upsert(stored);
        QVERIFY(QFile::remove(m_folder + "/output-mute-recovery.lock"));
        const QByteArray before = readFile(journalPath());
        QVERIFY2(disk.fill(), qPrintable(disk.failure()));
        QVERIFY2(disk.fillFileTable(), qPrintable(disk.failure()));

        QCOMPARE(store.load().entries, entries);
        try {
            store.upsert(entry("sink-new"));
            QFAIL("the change was written");
        } catch (const Error& error) {
            QCOMPARE(error.code(), Code::unwritable);
            QCOMPARE(error.storageFault(), std::optional(StorageFault::full));
        }
        QCOMPARE(readFile(journalPath()), before);

        disk.makeRoom();
        store.upsert(entry("sink-new"));
        QCOMPARE(store.load().entries.size(), 3);
    }

    void unreadableJournalIsQuarantined_data() {
        QTest::addColumn<QString>("kind");
        QTest::addRow("a corrupt journal") << "corrupt";
        QTest::addRow("an oversized journal") << "oversized";
        QTest::addRow("a journal of schema 4") << "schema4";
        QTest::addRow("a journal that is a folder") << "folder";
        QTest::addRow("a journal that is a link") << "link";
    }
    void unreadableJournalIsQuarantined() {
        QFETCH(QString, kind);
        QVERIFY(QDir().mkpath(m_folder));
        const QString target = m_root.path() + "/elsewhere-" + kind + ".json";
        if (kind == "corrupt")
            writeFile(journalPath(), "not json");
        else if (kind == "oversized")
            writeFile(journalPath(), QByteArray(65537, ' '));
        else if (kind == "schema4")
            writeFile(journalPath(), document(4, {}));
        else if (kind == "folder")
            QVERIFY(QDir().mkdir(journalPath()));
        else {
            writeFile(target, document(3, {}));
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
            QVERIFY(QFile::link(target, journalPath()));
        }
        if (kind != "link")
            QVERIFY(::chmod(QFile::encodeName(journalPath()).constData(), 0644) == 0);

        auto store = journal();
        const auto snapshot = store.load();
        QVERIFY(snapshot.entries.isEmpty());
        QCOMPARE(snapshot.quarantinePaths.size(), 1);
        QVERIFY(snapshot.blocksProtectedCapture());
        const QString quarantined = snapshot.quarantinePaths.first();
        QVERIFY(QFileInfo(quarantined).fileName().startsWith("output-mute-recovery.quarantine-"));
        QVERIFY(quarantined.endsWith(".json"));
        QVERIFY(!QFileInfo(journalPath()).exists() && !QFileInfo(journalPath()).isSymLink());
        if (kind == "link") {
            QVERIFY(QFileInfo(quarantined).isSymLink());
            QCOMPARE(modeOf(target), mode_t(0644)); // the link's target is left alone
        } else {
            QCOMPARE(modeOf(quarantined), mode_t(0600));
        }
        QCOMPARE(store.load().quarantinePaths, snapshot.quarantinePaths);

        try {
            store.upsert(entry("sink"));
            QFAIL("an obligation was stored beside quarantined evidence");
        } catch (const Error& error) {
            QCOMPARE(error.code(), Code::protectedCaptureBlocked);
        }
        store.discardQuarantinedEvidence();
        QVERIFY(!store.load().blocksProtectedCapture());
    }

    void legacyEntriesBlockUntilDiscarded() {
        QVERIFY(QDir().mkpath(m_folder));
        writeFile(journalPath(), document(1, {storedEntry("a", QJsonValue::Undefined)}));
        auto store = journal();
        QVERIFY(store.load().blocksProtectedCapture());
        try {
            store.remove("a", Profile::standard);
            QFAIL("the legacy entry was written back");
        } catch (const Error& error) {
            QCOMPARE(error.code(), Code::protectedCaptureBlocked);
        }
        store.discardLegacyUIDEvidence();
        QCOMPARE(readFile(journalPath()), QByteArray(R"({"entries":[],"schemaVersion":3})"));
    }

    void insecureFolder_data() {
        QTest::addColumn<bool>("link");
        QTest::addRow("a file in the folder's place") << false;
        QTest::addRow("a link to a real folder") << true;
    }
    void insecureFolder() {
        QFETCH(bool, link);
        QVERIFY(QDir().mkpath(QFileInfo(m_folder).path()));
        if (link) {
            const QString real = m_root.path() + "/real-folder";
            QVERIFY(QDir().mkpath(real));
            QVERIFY(QFile::link(real, m_folder));
        } else {
            writeFile(m_folder, "x");
        }
        try {
            journal().load();
            QFAIL("an insecure folder was read");
        } catch (const Error& error) {
            QCOMPARE(error.code(), Code::insecureDirectory);
        }
    }

    void defaultFolderIsSharedByBothPrograms() {
        const QString folder = OutputMuteRecoveryJournal::defaultDirectory();
        QVERIFY(
            folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/"));
        QVERIFY(folder.endsWith("/AudioRecovery"));
        QVERIFY(!folder.contains(".menubar"));
    }
};

ORVO_TEST_MAIN(tst_OutputMuteRecoveryJournal)
#include "tst_OutputMuteRecoveryJournal.moc"
