#include <Shared/Persistence/Entity.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelSaveNotifier.h>
#include <Shared/Persistence/ModelStoreError.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

using namespace OrvoKeyboard;

namespace {

struct Note {
    QUuid id;
    qint64 rank = 0;

    static const Entity<Note>& entity() {
        static const Entity<Note> entity(
            QStringLiteral("Note"),
            {attribute("id", &Note::id, AttributeFlag::unique), attribute("rank", &Note::rank)});
        return entity;
    }
};

struct Label {
    QString name;

    static const Entity<Label>& entity() {
        static const Entity<Label> entity(QStringLiteral("Label"), {attribute("name", &Label::name)});
        return entity;
    }
};

std::shared_ptr<Note> note(qint64 rank) {
    auto value = std::make_shared<Note>();
    value->id = QUuid::createUuid();
    value->rank = rank;
    return value;
}

QList<qint64> keysOf(const QList<PersistentIdentifier>& identifiers) {
    QList<qint64> keys;
    for (const auto& identifier : identifiers)
        keys.append(identifier.primaryKey);
    return keys;
}

} // namespace

// Identifier-only fetches, fetches by identifiers and the notice every save posts.
class tst_ModelSaveNotices : public QObject {
    Q_OBJECT

    QString m_folder;
    int m_counter = 0;

    std::shared_ptr<ModelContainer> openStore() {
        const ModelSchema schema{QStringLiteral("1.0.0"), {&Note::entity(), &Label::entity()}};
        return ModelContainer::open(
            schema,
            {ModelConfiguration{QStringLiteral("Test"), schema,
                                m_folder + QStringLiteral("/notes-%1.sqlite").arg(++m_counter), false}});
    }

    // Saves notes of ranks 0 ..< count and returns their identifiers in rank order.
    static QList<PersistentIdentifier> saveNotes(const std::shared_ptr<ModelContainer>& container,
                                                 int count) {
        ModelContext context(container);
        std::vector<std::shared_ptr<Note>> notes;
        for (int rank = 0; rank < count; ++rank) {
            notes.push_back(note(rank));
            context.insert(notes.back());
        }
        context.save();
        QList<PersistentIdentifier> identifiers;
        for (const auto& saved : notes)
            identifiers.append(*context.identifierOf(saved));
        return identifiers;
    }

private Q_SLOTS:
    void initTestCase() { m_folder = TestSupport::scratchPath(QStringLiteral("save-notices")); }

    void identifierFetchesFollowTheOrderAndWindowOfRowFetches_data() {
        QTest::addColumn<std::optional<qint64>>("limit");
        QTest::addColumn<std::optional<qint64>>("offset");
        QTest::addRow("every row") << std::optional<qint64>() << std::optional<qint64>();
        QTest::addRow("a window inside") << std::optional<qint64>(3) << std::optional<qint64>(2);
        QTest::addRow("a window past the end") << std::optional<qint64>(5) << std::optional<qint64>(8);
        QTest::addRow("an offset alone") << std::optional<qint64>() << std::optional<qint64>(7);
    }
    void identifierFetchesFollowTheOrderAndWindowOfRowFetches() {
        QFETCH(std::optional<qint64>, limit);
        QFETCH(std::optional<qint64>, offset);
        auto container = openStore();
        saveNotes(container, 10);
        ModelContext context(container);
        FetchDescriptor<Note> descriptor;
        descriptor.predicate = Predicate::compare(QStringLiteral("rank"), Predicate::Comparison::greater, 0);
        descriptor.sortBy = {{QStringLiteral("rank"), false}};
        descriptor.fetchLimit = limit;
        descriptor.fetchOffset = offset;
        const QList<PersistentIdentifier> identifiers = context.fetchIdentifiers(descriptor);
        QList<PersistentIdentifier> expected;
        for (const auto& row : context.fetch(descriptor))
            expected.append(*context.identifierOf(row));
        QCOMPARE(identifiers, expected);
        for (const auto& identifier : identifiers)
            QCOMPARE(identifier.entityName, QStringLiteral("Note"));
    }

    void fetchingByIdentifiersLeavesOutOtherTypesAndDeletedRows() {
        auto container = openStore();
        const QList<PersistentIdentifier> saved = saveNotes(container, 1200);
        ModelContext writer(container);
        const auto doomed = writer.fetch<Note>(QList<PersistentIdentifier>{saved[5]});
        QCOMPARE(doomed.size(), size_t(1));
        writer.remove(doomed.front());
        writer.save();

        // More identifiers than one statement binds, one deleted row and one of another type.
        QList<PersistentIdentifier> asked = saved.mid(0, 1100);
        asked.append({QStringLiteral("Label"), saved[1150].primaryKey});
        ModelContext reader(container);
        QSet<qint64> fetched;
        for (const auto& row : reader.fetch<Note>(asked))
            fetched.insert(*reader.persistentIdentifier(row.get()));
        QSet<qint64> expected;
        for (const auto& identifier : saved.mid(0, 1100))
            expected.insert(identifier.primaryKey);
        expected.remove(saved[5].primaryKey);
        QCOMPARE(fetched, expected);
        QVERIFY(reader.fetch<Note>(QList<PersistentIdentifier>{}).empty());
    }

    void aSaveTellsPerTypeWhatItInsertedUpdatedAndDeleted() {
        auto container = openStore();
        const QList<PersistentIdentifier> saved = saveNotes(container, 3);
        ModelContext context(container);
        auto rows = context.fetch<Note>(QList<PersistentIdentifier>{saved[0], saved[1]});
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a->rank < b->rank; });
        rows[0]->rank = 40;
        context.remove(rows[1]);
        auto label = std::make_shared<Label>();
        label->name = QStringLiteral("new");
        context.insert(label);

        QSignalSpy spy(&ModelSaveNotifier::shared(), &ModelSaveNotifier::didSave);
        context.save();
        QCOMPARE(spy.size(), 1);
        const auto notice = spy.at(0).at(0).value<ModelSaveNotice>();
        QVERIFY(notice.isFrom(container.get()));
        QVERIFY(!notice.allInvalidated);
        QCOMPARE(notice.changesByEntity.value(QStringLiteral("Note")).updated, QList{saved[0]});
        QCOMPARE(notice.changesByEntity.value(QStringLiteral("Note")).deleted, QList{saved[1]});
        QVERIFY(notice.changesByEntity.value(QStringLiteral("Note")).inserted.isEmpty());
        const auto labels = notice.changesByEntity.value(QStringLiteral("Label"));
        QCOMPARE(keysOf(labels.inserted), QList<qint64>{*context.persistentIdentifier(label.get())});
        QVERIFY(notice.touches(QStringLiteral("Label")));
        QVERIFY(!notice.touches(QStringLiteral("Other")));
    }

    void saveThatChangesNothingOrFailsPostsNoNotice() {
        auto container = openStore();
        const QList<PersistentIdentifier> saved = saveNotes(container, 1);
        QSignalSpy spy(&ModelSaveNotifier::shared(), &ModelSaveNotifier::didSave);
        ModelContext idle(container);
        idle.save();

        ModelContext stale(container);
        auto staleRow = stale.fetch<Note>(QList{saved[0]}).front();
        ModelContext other(container);
        other.fetch<Note>(QList{saved[0]}).front()->rank = 7;
        other.save();
        QCOMPARE(spy.size(), 1);
        staleRow->rank = 9;
        QVERIFY_THROWS_EXCEPTION(ModelStoreError, stale.save());
        QCOMPARE(spy.size(), 1);
    }

    void aWorkerThreadsSaveReachesTheMainThreadOnALaterTurn() {
        auto container = openStore();
        QThread* heardOn = nullptr;
        ModelSaveNotice heard;
        QObject receiver;
        connect(&ModelSaveNotifier::shared(), &ModelSaveNotifier::didSave, &receiver,
                [&](const ModelSaveNotice& notice) {
                    heardOn = QThread::currentThread();
                    heard = notice;
                });
        QSignalSpy spy(&ModelSaveNotifier::shared(), &ModelSaveNotifier::didSave);
        QtConcurrent::run([container] { saveNotes(container, 2); }).waitForFinished();
        QVERIFY(!heardOn);
        QTRY_VERIFY(heardOn);
        QCOMPARE(heardOn, QThread::currentThread());
        QCOMPARE(heard.changesByEntity.value(QStringLiteral("Note")).inserted.size(), 2);
    }

    void invalidatingAllNamesTheContainerAndEveryType() {
        auto container = openStore();
        auto otherContainer = openStore();
        QSignalSpy spy(&ModelSaveNotifier::shared(), &ModelSaveNotifier::didSave);
        ModelSaveNotifier::shared().postAllInvalidated(container);
        QCOMPARE(spy.size(), 1);
        const auto notice = spy.at(0).at(0).value<ModelSaveNotice>();
        QVERIFY(notice.allInvalidated);
        QVERIFY(notice.isFrom(container.get()));
        QVERIFY(!notice.isFrom(otherContainer.get()));
        QVERIFY(notice.touches(QStringLiteral("Anything")));
        container.reset();
        QVERIFY(!notice.isFrom(nullptr));
    }
};

ORVO_TEST_MAIN(tst_ModelSaveNotices)
#include "tst_ModelSaveNotices.moc"
