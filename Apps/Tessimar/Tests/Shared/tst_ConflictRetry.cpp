#include <Shared/Persistence/ConflictRetry.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelStoreError.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QScopeGuard>
#include <QTest>
#include <QUuid>

using namespace OrvoKeyboard;

namespace {

// A row two writers change: one attribute each, and a flag that is the test writer's condition.
struct Entry {
    QUuid id;
    QString title;
    qint64 rank = 0;
    bool locked = false;

    static const Entity<Entry>& entity() {
        static const Entity<Entry> entity(QStringLiteral("Entry"),
                                          {attribute("id", &Entry::id, AttributeFlag::unique),
                                           attribute("title", &Entry::title), attribute("rank", &Entry::rank),
                                           attribute("locked", &Entry::locked)});
        return entity;
    }
};

std::shared_ptr<Entry> only(ModelContext& context) {
    const auto entries = context.fetch<Entry>();
    return entries.empty() ? nullptr : entries.front();
}

} // namespace

// The rule for a write that meets another writer's change to its row, on a real store file: it starts
// over on the row as the store holds it, checks its condition again and writes, a few times at most.
class tst_ConflictRetry : public QObject {
    Q_OBJECT

    QString m_folder;
    int m_counter = 0;
    std::shared_ptr<ModelContainer> m_container;
    // The write under test's context.
    std::unique_ptr<ModelContext> m_writer;

    // The other writer: a context of its own that changes the row and saves.
    void otherWriter(const std::function<void(Entry&)>& change) {
        ModelContext other(m_container);
        const auto entry = only(other);
        QVERIFY(entry);
        change(*entry);
        other.save();
    }

    // The write under test: on the row as `m_writer` reads it, unless locked, rank 7; whether it wrote.
    // `beforeSaving` runs between the read and the save of each attempt.
    bool rankSeven(int& runs, const std::function<void()>& beforeSaving = {}) {
        return ConflictRetry::write(*m_writer, QStringLiteral("Rank of the entry"), [&] {
            ++runs;
            const auto entry = only(*m_writer);
            if (!entry || entry->locked)
                return false;
            entry->rank = 7;
            if (beforeSaving)
                beforeSaving();
            m_writer->save();
            return true;
        });
    }

private Q_SLOTS:
    void initTestCase() { m_folder = TestSupport::scratchPath(QStringLiteral("conflict-retry")); }

    void init() {
        const ModelSchema schema{QStringLiteral("1.0.0"), {&Entry::entity()}};
        m_container = ModelContainer::open(
            schema,
            {ModelConfiguration{QStringLiteral("Test"), schema,
                                m_folder + QStringLiteral("/store-%1.sqlite").arg(++m_counter), false}});
        ModelContext seed(m_container);
        auto entry = std::make_shared<Entry>();
        entry->id = QUuid::createUuid();
        entry->title = QStringLiteral("first");
        seed.insert(entry);
        seed.save();
        m_writer = std::make_unique<ModelContext>(m_container);
    }
    void cleanup() {
        m_writer.reset();
        m_container.reset();
    }

    // The other writer saved after this one read: both changes are kept.
    void aStaleWriteStartsOverOnTheRowAsStored() {
        int runs = 0;
        QVERIFY(rankSeven(runs, [&] {
            if (runs == 1)
                otherWriter([](Entry& entry) { entry.title = QStringLiteral("theirs"); });
        }));
        QCOMPARE(runs, 2);
        ModelContext reader(m_container);
        const auto stored = only(reader);
        QCOMPARE(stored->title, QStringLiteral("theirs"));
        QCOMPARE(stored->rank, qint64(7));
        // The writer's context holds the row as saved: its next change is no conflict.
        only(*m_writer)->title = QStringLiteral("mine");
        m_writer->save();
    }

    // A change that makes the write's condition false refuses it on the fresh read.
    void theConditionIsCheckedAgainOnTheFreshRow() {
        int runs = 0;
        QVERIFY(!rankSeven(runs, [&] {
            if (runs == 1)
                otherWriter([](Entry& entry) { entry.locked = true; });
        }));
        QCOMPARE(runs, 2);
        ModelContext reader(m_container);
        QCOMPARE(only(reader)->rank, qint64(0));
        QVERIFY(!m_writer->hasChanges());
    }

    // A row deleted meanwhile is no longer found.
    void aRowDeletedMeanwhileIsGone() {
        int runs = 0;
        QVERIFY(!rankSeven(runs, [&] {
            if (runs > 1)
                return;
            ModelContext other(m_container);
            other.remove(only(other));
            other.save();
        }));
        QCOMPARE(runs, 2);
        ModelContext reader(m_container);
        QCOMPARE(reader.fetchCount<Entry>(), qint64(0));
    }

    // What a failed attempt inserted is not written twice.
    void aFailedAttemptsInsertsAreDropped() {
        int runs = 0;
        ConflictRetry::write(*m_writer, QStringLiteral("Entry and its companion"), [&] {
            ++runs;
            const auto entry = only(*m_writer);
            auto companion = std::make_shared<Entry>();
            companion->id = QUuid::createUuid();
            m_writer->insert(companion);
            entry->rank += 1;
            if (runs == 1)
                otherWriter([](Entry& other) { other.title = QStringLiteral("theirs"); });
            m_writer->save();
        });
        QCOMPARE(runs, 2);
        ModelContext reader(m_container);
        QCOMPARE(reader.fetchCount<Entry>(), qint64(2));
    }

    // Another writer that saves before each of its attempts: after the last one the write gives up, with a
    // warning, and the conflict reaches the caller; the other writer's changes stay.
    void aWriteThatKeepsMeetingChangesGivesUp() {
        const auto log = TestSupport::CapturingLog::install();
        const auto uninstall = qScopeGuard([] { TestSupport::CapturingLog::uninstall(); });
        int runs = 0;
        try {
            rankSeven(runs, [&] {
                otherWriter([runs](Entry& entry) { entry.title = QStringLiteral("theirs %1").arg(runs); });
            });
            QFAIL("a write that met a change at every attempt saved");
        } catch (const ModelStoreError& error) {
            QCOMPARE(error.code(), ModelStoreError::Code::conflict);
        }
        QCOMPARE(runs, ConflictRetry::attempts);
        QCOMPARE(log->countAt(CommonKit::UnifiedLog::Type::defaultType, QStringLiteral("Rank of the entry")),
                 qsizetype(1));
        ModelContext reader(m_container);
        QCOMPARE(only(reader)->title, QStringLiteral("theirs %1").arg(ConflictRetry::attempts));
        QCOMPARE(only(reader)->rank, qint64(0));
    }

    // Any other failure is not a change to start over from: it passes at once.
    void otherFailuresPassAtOnce() {
        int runs = 0;
        try {
            ConflictRetry::write(*m_writer, QStringLiteral("Failing write"), [&] {
                ++runs;
                throw ModelStoreError(ModelStoreError::Code::saveFailed, QStringLiteral("disk full"));
            });
            QFAIL("the failure was swallowed");
        } catch (const ModelStoreError& error) {
            QCOMPARE(error.code(), ModelStoreError::Code::saveFailed);
        }
        QCOMPARE(runs, 1);
    }
};

ORVO_TEST_MAIN(tst_ConflictRetry)
#include "tst_ConflictRetry.moc"
