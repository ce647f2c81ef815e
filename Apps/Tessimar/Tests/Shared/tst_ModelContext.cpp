#include "StoreTestSupport.h"

#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Models/DictionaryProfile.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelStoreError.h>
#include <TestSupport/SmallDisk.h>
#include <TestSupport/TestMain.h>

#include <QFileInfo>

#include <cerrno>
#include <map>
#include <optional>
#include <sqlite3.h>

using namespace OrvoKeyboard;

namespace {

// A model of this test: the first version of a note, and a later one with one more attribute.
struct Note {
    QUuid id;
    QString title;
    qint64 rank = 0;
    std::optional<QDateTime> due;
    bool pinned = false;
    QStringList tags;

    static const Entity<Note>& entity() {
        static const Entity<Note> entity(QStringLiteral("Note"),
                                         {attribute("id", &Note::id, AttributeFlag::unique),
                                          attribute("title", &Note::title), attribute("rank", &Note::rank),
                                          attribute("due", &Note::due), attribute("pinned", &Note::pinned),
                                          attribute("tags", &Note::tags)});
        return entity;
    }
};

struct NoteWithColor {
    QUuid id;
    QString title;
    qint64 rank = 0;
    std::optional<QDateTime> due;
    bool pinned = false;
    QStringList tags;
    std::optional<QString> color;

    static const Entity<NoteWithColor>& entity() {
        static const Entity<NoteWithColor> entity(
            QStringLiteral("Note"),
            {attribute("id", &NoteWithColor::id, AttributeFlag::unique),
             attribute("title", &NoteWithColor::title), attribute("rank", &NoteWithColor::rank),
             attribute("due", &NoteWithColor::due), attribute("pinned", &NoteWithColor::pinned),
             attribute("tags", &NoteWithColor::tags), attribute("color", &NoteWithColor::color)});
        return entity;
    }
};

std::shared_ptr<Note> note(const QString& title, qint64 rank) {
    auto value = std::make_shared<Note>();
    value->id = QUuid::createUuid();
    value->title = title;
    value->rank = rank;
    return value;
}

} // namespace

class tst_ModelContext : public QObject {
    Q_OBJECT

    QString m_folder;
    int m_counter = 0;

    QString storePath() { return m_folder + QStringLiteral("/store-%1.sqlite").arg(++m_counter); }

    template <typename T>
    static std::shared_ptr<ModelContainer> open(const QString& path) {
        const ModelSchema schema{QStringLiteral("1.0.0"), {&T::entity()}};
        return ModelContainer::open(schema,
                                    {ModelConfiguration{QStringLiteral("Test"), schema, path, false}});
    }

private Q_SLOTS:
    void initTestCase() { m_folder = TestSupport::scratchPath(QStringLiteral("stores")); }

    void storesWithTheSharedTableLayout() {
        const QString path = storePath();
        auto container = open<Note>(path);
        ModelContext context(container);
        auto first = note(QStringLiteral("First"), 2);
        first->due = QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC);
        first->pinned = true;
        first->tags = {QStringLiteral("a"), QStringLiteral("b")};
        context.insert(first);
        context.save();
        QCOMPARE(context.persistentIdentifier(first.get()), 1);

        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        QCOMPARE(
            sqlite3_prepare_v2(db,
                               "SELECT Z_PK, Z_ENT, Z_OPT, ZTITLE, ZRANK, ZDUE, ZPINNED, ZTAGS, length(ZID) "
                               "FROM ZNOTE",
                               -1, &statement, nullptr),
            SQLITE_OK);
        QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int64(statement, 0), 1);
        QCOMPARE(sqlite3_column_int64(statement, 1), 1);
        QCOMPARE(sqlite3_column_int64(statement, 2), 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3))),
                 QByteArray("First"));
        QCOMPARE(sqlite3_column_int64(statement, 4), 2);
        QCOMPARE(sqlite3_column_double(statement, 5), 86400.0);
        QCOMPARE(sqlite3_column_int64(statement, 6), 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 7))),
                 QByteArray(R"(["a","b"])"));
        QCOMPARE(sqlite3_column_int64(statement, 8), 16);
        sqlite3_finalize(statement);
        sqlite3_close(db);

        ModelContext reader(container);
        const auto read = reader.fetch<Note>();
        QCOMPARE(read.size(), size_t(1));
        QCOMPARE(read.front()->id, first->id);
        QCOMPARE(read.front()->due, first->due);
        QCOMPARE(read.front()->tags, first->tags);
        QVERIFY(read.front()->pinned);
    }

    void storeFilesAreOwnerOnly() {
        const QString folder = m_folder + QStringLiteral("/private/Database");
        const QString path = folder + QStringLiteral("/OrvoKeyboard.sqlite");
        auto container = open<Note>(path);
        ModelContext context(container);
        context.insert(note(QStringLiteral("x"), 1));
        context.save();
        QCOMPARE(StoreTestSupport::modeOf(folder), 0700u);
        QCOMPARE(StoreTestSupport::modeOf(path), 0600u);
        QCOMPARE(StoreTestSupport::modeOf(path + QStringLiteral("-wal")), 0600u);
        QCOMPARE(StoreTestSupport::modeOf(path + QStringLiteral("-shm")), 0600u);
    }

    void predicatesSortsAndWindows() {
        auto container = open<Note>(storePath());
        ModelContext context(container);
        for (int i = 0; i < 10; ++i)
            context.insert(note(QStringLiteral("note %1").arg(i), i % 3));
        auto special = note(QStringLiteral("Ünïcode Straße"), 9);
        context.insert(special);
        context.save();

        FetchDescriptor<Note> byRank;
        byRank.sortBy = {{QStringLiteral("rank"), false}};
        byRank.fetchLimit = 3;
        const auto top = context.fetch(byRank);
        QCOMPARE(top.size(), size_t(3));
        QCOMPARE(top[0]->rank, 9);
        QCOMPARE(top[1]->rank, 2);

        FetchDescriptor<Note> twos;
        twos.predicate =
            Predicate::equal(QStringLiteral("rank"), qint64(2)) ||
            Predicate::compare(QStringLiteral("rank"), Predicate::Comparison::greater, qint64(5));
        QCOMPARE(context.fetchCount(twos), 4);

        FetchDescriptor<Note> contains;
        contains.predicate = Predicate::contains(QStringLiteral("title"), QStringLiteral("üNÏ"));
        const auto found = context.fetch(contains);
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found.front(), special);

        FetchDescriptor<Note> in;
        in.predicate = Predicate::in(QStringLiteral("id"), {QVariant::fromValue(special->id)});
        QCOMPARE(context.fetchCount(in), 1);
        in.predicate = !*in.predicate;
        QCOMPARE(context.fetchCount(in), 10);
    }

    void pagingVisitsEveryRowOnceWhileRowsChange_data() {
        QTest::addColumn<bool>("byIdentifier");
        QTest::newRow("by offset") << false;
        QTest::newRow("by the last page's identifier") << true;
    }
    void pagingVisitsEveryRowOnceWhileRowsChange() {
        QFETCH(bool, byIdentifier);
        auto container = open<Note>(storePath());
        ModelContext context(container);
        for (int i = 0; i < 25; ++i)
            context.insert(note(QStringLiteral("n%1").arg(i), 0));
        context.save();
        QSet<QUuid> seen;
        FetchDescriptor<Note> page;
        page.predicate = Predicate::equal(QStringLiteral("rank"), qint64(0));
        page.fetchLimit = 10;
        page.fetchOffset = byIdentifier ? std::nullopt : std::optional<qint64>(0);
        for (auto rows = context.fetch(page); !rows.empty(); rows = context.fetch(page)) {
            for (const auto& row : rows) {
                QVERIFY(!seen.contains(row->id));
                seen.insert(row->id);
                row->title = QStringLiteral("changed");
            }
            context.save();
            if (byIdentifier)
                page.afterIdentifier = context.persistentIdentifier(rows.back().get());
            else
                *page.fetchOffset += qint64(rows.size());
        }
        QCOMPARE(seen.size(), 25);
    }

    // Saves inside a transaction reach the store with it, or not at all.
    void transactionKeepsItsSavesOnlyWhenItCommits_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the body succeeds: both saves are kept") << QStringLiteral("commit") << true;
        QTest::newRow("the body fails: both saves are taken back") << QStringLiteral("fail") << false;
        QTest::newRow("the body throws: both saves are taken back") << QStringLiteral("throw") << false;
    }
    void transactionKeepsItsSavesOnlyWhenItCommits() {
        QFETCH(QString, ending);
        QFETCH(bool, kept);
        auto container = open<Note>(storePath());
        ModelContext context(container);
        context.insert(note(QStringLiteral("before"), 0));
        context.save();
        bool committed = false;
        qint64 visibleOutside = -1;
        try {
            committed = context.transaction<Note>([&] {
                context.fetch<Note>().front()->title = QStringLiteral("renamed");
                context.save();
                context.insert(note(QStringLiteral("added"), 1));
                context.save();
                // Another context reads what was committed before.
                visibleOutside = ModelContext(container).fetchCount<Note>();
                if (ending == QLatin1String("throw"))
                    throw std::runtime_error("failed");
                return ending == QLatin1String("commit");
            });
        } catch (const std::runtime_error&) {
        }
        QCOMPARE(committed, kept);
        QCOMPARE(visibleOutside, qint64(1));
        QVERIFY(!context.hasChanges());
        ModelContext reader(container);
        FetchDescriptor<Note> byRank;
        byRank.sortBy = {{QStringLiteral("rank"), true}};
        const auto notes = reader.fetch(byRank);
        QCOMPARE(notes.size(), size_t(kept ? 2 : 1));
        QCOMPARE(notes.front()->title, kept ? QStringLiteral("renamed") : QStringLiteral("before"));
        // The context goes on working after a transaction that was taken back.
        context.insert(note(QStringLiteral("later"), 2));
        context.save();
        QCOMPARE(reader.fetchCount<Note>(), qint64(kept ? 3 : 2));
    }

    void fetchReturnsTheTrackedObjectAndSavesOnlyChanges() {
        auto container = open<Note>(storePath());
        ModelContext context(container);
        context.insert(note(QStringLiteral("a"), 1));
        context.save();
        const auto first = context.fetch<Note>();
        QVERIFY(!context.hasChanges());
        first.front()->title = QStringLiteral("b");
        QVERIFY(context.hasChanges());
        QCOMPARE(context.fetch<Note>().front(), first.front());
        context.save();
        QVERIFY(!context.hasChanges());
        ModelContext other(container);
        QCOMPARE(other.fetch<Note>().front()->title, QStringLiteral("b"));
    }

    void concurrentChangeIsAConflictNotALostUpdate() {
        auto container = open<Note>(storePath());
        ModelContext seed(container);
        seed.insert(note(QStringLiteral("original"), 1));
        seed.save();

        ModelContext first(container);
        ModelContext second(container);
        const auto mine = first.fetch<Note>().front();
        const auto theirs = second.fetch<Note>().front();
        theirs->title = QStringLiteral("theirs");
        second.save();
        mine->title = QStringLiteral("mine");
        try {
            first.save();
            QFAIL("a stale update was written");
        } catch (const ModelStoreError& error) {
            QCOMPARE(error.code(), ModelStoreError::Code::conflict);
        }
        QVERIFY(first.hasChanges());
        ModelContext reader(container);
        QCOMPARE(reader.fetch<Note>().front()->title, QStringLiteral("theirs"));
    }

    // After a conflict the context starts over on the store as it is: its unsaved changes and inserts
    // are dropped, rows another context changed are read back, a deleted row is no longer tracked, and
    // the next save writes only what changes after that.
    void refreshAllReadsTheStoreBack() {
        auto container = open<Note>(storePath());
        ModelContext seed(container);
        seed.insert(note(QStringLiteral("kept"), 1));
        seed.insert(note(QStringLiteral("changed"), 2));
        seed.insert(note(QStringLiteral("deleted"), 3));
        seed.save();

        ModelContext context(container);
        std::map<QString, std::shared_ptr<Note>> mine;
        for (const auto& found : context.fetch<Note>())
            mine[found->title] = found;
        ModelContext other(container);
        for (const auto& found : other.fetch<Note>()) {
            if (found->title == QLatin1String("changed"))
                found->rank = 20;
            if (found->title == QLatin1String("deleted"))
                other.remove(found);
        }
        other.save();
        mine.at(QStringLiteral("kept"))->rank = 10;
        mine.at(QStringLiteral("changed"))->title = QStringLiteral("stale");
        context.insert(note(QStringLiteral("pending"), 4));

        context.refreshAll();
        QVERIFY(!context.hasChanges());
        QCOMPARE(mine.at(QStringLiteral("kept"))->rank, qint64(1));
        QCOMPARE(mine.at(QStringLiteral("changed"))->title, QStringLiteral("changed"));
        QCOMPARE(mine.at(QStringLiteral("changed"))->rank, qint64(20));
        QVERIFY(!context.persistentIdentifier(mine.at(QStringLiteral("deleted")).get()));
        QStringList titles;
        for (const auto& found : context.fetch<Note>())
            titles.append(found->title);
        titles.sort();
        QCOMPARE(titles, (QStringList{QStringLiteral("changed"), QStringLiteral("kept")}));
        mine.at(QStringLiteral("changed"))->rank = 21;
        context.save();
        ModelContext reader(container);
        QCOMPARE(reader.fetchCount<Note>(), qint64(2));
    }

    void uniqueAttributeRefusesADuplicateAndKeepsTheBatch() {
        auto container = open<Note>(storePath());
        ModelContext context(container);
        auto first = note(QStringLiteral("a"), 1);
        context.insert(first);
        context.save();
        auto twin = note(QStringLiteral("twin"), 1);
        twin->id = first->id;
        auto other = note(QStringLiteral("other"), 1);
        context.insert(other);
        context.insert(twin);
        QVERIFY_THROWS_EXCEPTION(ModelStoreError, context.save());
        ModelContext reader(container);
        QCOMPARE(reader.fetchCount<Note>(), 1);
        context.rollback();
        QVERIFY(!context.hasChanges());

        // The failed statement does not fail the context's next save.
        context.insert(note(QStringLiteral("next"), 2));
        context.save();
        QCOMPARE(reader.fetchCount<Note>(), 2);
    }

    void removeAndRollback() {
        auto container = open<Note>(storePath());
        ModelContext context(container);
        context.insert(note(QStringLiteral("a"), 1));
        context.insert(note(QStringLiteral("b"), 2));
        context.save();
        auto rows = context.fetch<Note>();
        rows[0]->title = QStringLiteral("edited");
        context.remove(rows[1]);
        context.rollback();
        QCOMPARE(rows[0]->title, QStringLiteral("a"));
        QCOMPARE(context.fetchCount<Note>(), 2);
        context.remove(rows[1]);
        context.save();
        QCOMPARE(context.fetchCount<Note>(), 1);
    }

    void olderStoreGainsNewColumns() {
        const QString path = storePath();
        {
            ModelContext context(open<Note>(path));
            context.insert(note(QStringLiteral("old"), 1));
            context.save();
        }
        auto container = open<NoteWithColor>(path);
        ModelContext context(container);
        const auto rows = context.fetch<NoteWithColor>();
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows.front()->title, QStringLiteral("old"));
        QVERIFY(!rows.front()->color);
        rows.front()->color = QStringLiteral("red");
        context.save();
        FetchDescriptor<NoteWithColor> red;
        red.predicate = Predicate::equal(QStringLiteral("color"), QStringLiteral("red"));
        QCOMPARE(ModelContext(container).fetchCount(red), 1);
    }

    // A detached fetch reads only the attributes it names, leaves the other fields at their defaults, reads
    // a row as stored whatever this context holds of it, and hands out copies nobody tracks.
    void aDetachedFetchReadsWhatItNamesAndTracksNothing() {
        auto container = open<Note>(storePath());
        {
            ModelContext writer(container);
            auto first = note(QStringLiteral("first"), 1);
            first->tags = {QStringLiteral("a")};
            first->pinned = true;
            writer.insert(first);
            writer.insert(note(QStringLiteral("second"), 2));
            writer.save();
        }
        ModelContext context(container);
        const auto tracked = context.fetch<Note>({.predicate = Predicate::equal(QStringLiteral("rank"), 1)});
        tracked.front()->title = QStringLiteral("unsaved");
        const auto copies = context.fetchDetached<Note>({.sortBy = {{QStringLiteral("rank"), true}}},
                                                        {QStringLiteral("title"), QStringLiteral("rank")});
        QCOMPARE(copies.size(), size_t(2));
        QCOMPARE(copies[0]->title, QStringLiteral("first"));
        QCOMPARE(copies[0]->rank, 1);
        QVERIFY(copies[0]->id.isNull());
        QVERIFY(!copies[0]->pinned);
        QVERIFY(copies[0]->tags.isEmpty());
        QVERIFY(copies[0] != tracked.front());

        copies[1]->title = QStringLiteral("changed");
        tracked.front()->title = QStringLiteral("first");
        QVERIFY(!context.hasChanges());
        context.save();
        ModelContext reader(container);
        QCOMPARE(
            reader.fetch<Note>({.predicate = Predicate::equal(QStringLiteral("rank"), 2)}).front()->title,
            QStringLiteral("second"));

        const auto whole =
            context.fetchDetached<Note>({.predicate = Predicate::equal(QStringLiteral("rank"), 1)});
        QCOMPARE(whole.front()->tags, QStringList{QStringLiteral("a")});
        QVERIFY(whole.front()->pinned);
        QCOMPARE(whole.front()->id, tracked.front()->id);
        try {
            context.fetchDetached<Note>({}, {QStringLiteral("colour")});
            QFAIL("no error");
        } catch (const ModelStoreError& error) {
            QCOMPARE(error.code(), ModelStoreError::Code::unknownAttribute);
        }
    }

    void unknownAttributeIsATypedError() {
        ModelContext context(open<Note>(storePath()));
        FetchDescriptor<Note> wrong;
        wrong.predicate = Predicate::isNull(QStringLiteral("nothing"));
        try {
            context.fetch(wrong);
            QFAIL("no error");
        } catch (const ModelStoreError& error) {
            QCOMPARE(error.code(), ModelStoreError::Code::unknownAttribute);
        }
    }

    void fileThatIsNoDatabaseFailsToOpen() {
        const QString path = storePath();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        try {
            open<Note>(path);
            QFAIL("a damaged file opened");
        } catch (const ModelStoreError& error) {
            QCOMPARE(error.code(), ModelStoreError::Code::openFailed);
            QCOMPARE(error.sqliteCode() & 0xff, SQLITE_NOTADB);
        }
    }

    // What a failed operation says of the store's disk: full and read-only as SQLite names them, also
    // behind an I/O error or a journal that could not be made; the read-only codes of a lock, a recovery,
    // a hot journal or a moved file are no fault of the disk.
    void storageFaultOfAFailure_data() {
        QTest::addColumn<int>("sqliteCode");
        QTest::addColumn<int>("systemError");
        QTest::addColumn<std::optional<CommonKit::StorageFault>>("fault");
        const std::optional<CommonKit::StorageFault> none;
        const std::optional full(CommonKit::StorageFault::full);
        const std::optional readOnly(CommonKit::StorageFault::readOnly);
        QTest::addRow("full") << SQLITE_FULL << 0 << full;
        QTest::addRow("read-only") << SQLITE_READONLY << 0 << readOnly;
        QTest::addRow("a folder the user may not write a journal in")
            << SQLITE_READONLY_DIRECTORY << 0 << std::optional(CommonKit::StorageFault::denied);
        // SQLite renews its system error only at an I/O error or a file it cannot open.
        QTest::addRow("read-only, after an earlier full disk") << SQLITE_READONLY << ENOSPC << readOnly;
        QTest::addRow("read-only, after an earlier closed folder") << SQLITE_READONLY << EACCES << readOnly;
        QTest::addRow("a folder the user may not write a journal in, after an earlier full disk")
            << SQLITE_READONLY_DIRECTORY << ENOSPC << std::optional(CommonKit::StorageFault::denied);
        QTest::addRow("read-only: a moved file") << SQLITE_READONLY_DBMOVED << 0 << none;
        QTest::addRow("read-only: a recovery") << SQLITE_READONLY_RECOVERY << 0 << none;
        QTest::addRow("read-only: no lock") << SQLITE_READONLY_CANTLOCK << 0 << none;
        QTest::addRow("read-only: a hot journal") << SQLITE_READONLY_ROLLBACK << 0 << none;
        QTest::addRow("a write without room") << SQLITE_IOERR_WRITE << ENOSPC << full;
        QTest::addRow("a sync over the quota") << SQLITE_IOERR_FSYNC << EDQUOT << full;
        QTest::addRow("a journal on a read-only disk") << SQLITE_CANTOPEN << EROFS << readOnly;
        QTest::addRow("a journal in a folder the user may not write")
            << SQLITE_CANTOPEN << EACCES << std::optional(CommonKit::StorageFault::denied);
        QTest::addRow("a write the disk failed") << SQLITE_IOERR_WRITE << EIO << none;
        QTest::addRow("a busy store") << SQLITE_BUSY << 0 << none;
    }
    void storageFaultOfAFailure() {
        QFETCH(int, sqliteCode);
        QFETCH(int, systemError);
        QFETCH(std::optional<CommonKit::StorageFault>, fault);
        QCOMPARE(ModelStoreError(ModelStoreError::Code::saveFailed, QString(), sqliteCode, systemError)
                     .storageFault(),
                 fault);
    }

    // A save onto a disk that filled up after the store opened is refused with the disk's fault, and the
    // store keeps what it had.
    void aSaveOnAFullDiskNamesItsFault() {
        TestSupport::SmallDisk disk(m_folder + QStringLiteral("/small-disk"));
        QVERIFY2(disk.mount(2 * 1024 * 1024), qPrintable(disk.failure()));
        const QString path = disk.path() + QStringLiteral("/store.sqlite");
        const std::shared_ptr<ModelContainer> container = open<Note>(path);
        ModelContext context(container);
        context.insert(note(QStringLiteral("kept"), 1));
        context.save();
        QVERIFY2(disk.fill(), qPrintable(disk.failure()));
        // More than the pages a full disk may still hold in the journal.
        for (int i = 0; i < 200; ++i)
            context.insert(note(QString(4000, QLatin1Char('x')), i));
        try {
            context.save();
            QFAIL("a full disk took the save");
        } catch (const ModelStoreError& error) {
            QVERIFY2(error.storageFault() == std::optional(CommonKit::StorageFault::full),
                     qPrintable(error.technicalDescription()));
        }
        context.rollback();
        disk.makeRoom();
        QCOMPARE(ModelContext(container).fetchCount(FetchDescriptor<Note>()), 1);
    }

    void inMemoryStoreIsSharedByItsContexts() {
        const ModelSchema schema{QStringLiteral("1.0.0"),
                                 {&DictionaryProfile::entity(), &DictionaryEntry::entity()}};
        auto container = ModelContainer::open(
            schema, {ModelConfiguration{QStringLiteral("Preview"), schema, QString(), true}});
        QVERIFY(container->isStoredInMemoryOnly());
        ModelContext writer(container);
        writer.insert(std::make_shared<DictionaryProfile>(DictionaryProfile::makeDefault()));
        writer.save();
        QCOMPARE(ModelContext(container).fetchCount<DictionaryProfile>(), 1);
    }

    // Contexts take over the connections of contexts that ended; a new one still reads the store that is at
    // the path now, as it stands now.
    void laterContextReadsTheStoreAtItsPathNow_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("titles"); // empty: the context cannot open the store
        QTest::newRow("another container added a row")
            << QStringLiteral("write") << QStringList{QStringLiteral("kept"), QStringLiteral("added")};
        QTest::newRow("another store was moved over the file")
            << QStringLiteral("replace") << QStringList{QStringLiteral("replacement")};
        QTest::newRow("the file was removed") << QStringLiteral("remove") << QStringList{};
    }
    void laterContextReadsTheStoreAtItsPathNow() {
        QFETCH(QString, change);
        QFETCH(QStringList, titles);
        const QString path = storePath();
        auto container = open<Note>(path);
        {
            ModelContext first(container);
            first.insert(note(QStringLiteral("kept"), 1));
            first.save();
            QCOMPARE(first.fetchCount<Note>(), 1);
        }
        const auto removeStoreFiles = [&path] {
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(path + suffix);
        };
        if (change == QLatin1String("write")) {
            ModelContext writer(open<Note>(path));
            writer.insert(note(QStringLiteral("added"), 2));
            writer.save();
        } else if (change == QLatin1String("replace")) {
            const QString elsewhere = storePath();
            {
                ModelContext writer(open<Note>(elsewhere));
                writer.insert(note(QStringLiteral("replacement"), 3));
                writer.save();
            }
            removeStoreFiles();
            QVERIFY(QFile::rename(elsewhere, path));
        } else {
            removeStoreFiles();
        }

        ModelContext later(container);
        FetchDescriptor<Note> byRank;
        byRank.sortBy = {{QStringLiteral("rank"), true}};
        QStringList read;
        bool opened = true;
        try {
            for (const auto& found : later.fetch(byRank))
                read.append(found->title);
        } catch (const ModelStoreError& error) {
            opened = false;
            QCOMPARE(error.code(), ModelStoreError::Code::openFailed);
        }
        QCOMPARE(opened, !titles.isEmpty());
        QCOMPARE(read, titles);
        QCOMPARE(QFile::exists(path), opened);
    }
};

ORVO_TEST_MAIN(tst_ModelContext)
#include "tst_ModelContext.moc"
