#include "PersonalDataHarness.h"
#include "StoreTestSupport.h"

#include <CommonAuth/AccountClient.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Dictionary/DictionaryImportParser.h>
#include <Shared/Dictionary/DictionaryService.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Persistence/ModelContainer.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QTest>

using namespace OrvoKeyboard;

namespace {

const QDateTime firstDay = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

// A personal store in a real SQLite file, the main window's context on it, and a sync coordinator
// published as the program's, whose passes are refused so that only the notices show in its state.
struct Dictionary {
    explicit Dictionary(PersonalDataHarness& harness)
        : folder(StoreTestSupport::freshFolder(QStringLiteral("dictionary")))
        , path(folder + QStringLiteral("/personal.store"))
        , device(harness, QFileInfo(folder).fileName()) {
        container = StoreTestSupport::openDictionaryStore(path);
        context = std::make_unique<ModelContext>(container);
        stateStore = std::make_shared<DictionarySyncStateStore>(
            PersonalDataNamespaceID::dictionary,
            std::make_shared<CommonSettings::UserDefaults>(folder + QStringLiteral("/suite.conf")));
        accountClient = std::make_unique<CommonAuth::AccountClient>(*device.authClient, harness.network);
        PersonalDataSyncCoordinator::Options options;
        options.stateStore = stateStore;
        options.authenticationCheck = []() -> QCoro::Task<bool> { co_return false; };
        coordinator = std::make_unique<PersonalDataSyncCoordinator>(
            container, *device.client, *device.authClient, *accountClient, std::move(options));
        PersonalDataSyncCoordinator::setShared(coordinator.get());
    }
    ~Dictionary() { PersonalDataSyncCoordinator::setShared(nullptr); }

    // Stores `terms` in one save, a second apart in creation time, the first oldest.
    void store(const QStringList& terms) {
        ModelContext writer(container);
        qint64 second = 0;
        for (const QString& term : terms) {
            auto entry =
                std::make_shared<DictionaryEntry>(QUuid::createUuid(), term, QStringLiteral("manual"));
            entry->createdAt = firstDay.addSecs(second++);
            writer.insert(entry);
        }
        writer.save();
    }
    // The stored terms in the store's order, read by a context of their own.
    QStringList terms() const {
        QStringList listed;
        for (const auto& entry : ModelContext(container).fetch<DictionaryEntry>())
            listed.append(entry->term);
        return listed;
    }
    std::shared_ptr<DictionaryEntry> entry(const QString& term) {
        for (const auto& entry : context->fetch<DictionaryEntry>())
            if (entry->term == term)
                return entry;
        return nullptr;
    }
    // Each notice raises the namespace's generation by one.
    qint64 notices() const { return stateStore->load().mutationGeneration; }
    QStringList tombstones() const { return stateStore->load().tombstones.keys(); }
    // A trigger that makes the store refuse every insert or delete of dictionary rows.
    void refuse(const QString& operation) {
        QVERIFY(StoreTestSupport::execute(
            path, {QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON ZDICTIONARYENTRY BEGIN "
                                  "SELECT RAISE(ABORT, 'refused by the test'); END")
                       .arg(operation)}));
    }
    void accept(const QString& operation) {
        QVERIFY(StoreTestSupport::execute(path, {QStringLiteral("DROP TRIGGER refuse_%1").arg(operation)}));
    }

    QString folder;
    QString path;
    PersonalDataHarness::Device device;
    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<ModelContext> context;
    std::shared_ptr<DictionarySyncStateStore> stateStore;
    std::unique_ptr<CommonAuth::AccountClient> accountClient;
    std::unique_ptr<PersonalDataSyncCoordinator> coordinator;
};

const std::shared_ptr<DictionaryEntry>& carried(const AddTermResult& result) {
    return std::visit(
        [](const auto& outcome) -> const std::shared_ptr<DictionaryEntry>& { return outcome.entry; }, result);
}

QString nameOf(const std::optional<AddTermResult>& result) {
    if (!result)
        return QStringLiteral("none");
    return std::holds_alternative<AddTermOutcome::added>(*result) ? QStringLiteral("added")
                                                                  : QStringLiteral("alreadyExists");
}

QString nameOf(const EditTermResult& result) {
    return std::visit(
        [](const auto& outcome) {
            using Outcome = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Outcome, EditTermOutcome::updated>)
                return QStringLiteral("updated");
            else if constexpr (std::is_same_v<Outcome, EditTermOutcome::duplicate>)
                return QStringLiteral("duplicate ") + outcome.entry->term;
            else if constexpr (std::is_same_v<Outcome, EditTermOutcome::emptyTerm>)
                return QStringLiteral("emptyTerm");
            else
                return QStringLiteral("notSaved");
        },
        result);
}

DictionaryImportParseResult parsed(const QString& text) {
    return DictionaryImportParser::parseCore(text, DictionaryImportSourceKind::text);
}

} // namespace

class tst_DictionaryService : public QObject {
    Q_OBJECT

    std::unique_ptr<PersonalDataHarness> harness;
    std::unique_ptr<Dictionary> dictionary;

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("DictionaryService")); }
    void init() {
        harness = std::make_unique<PersonalDataHarness>();
        dictionary = std::make_unique<Dictionary>(*harness);
    }
    void cleanup() {
        dictionary.reset();
        harness.reset();
    }

    void addsOneTerm_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("carried");
        QTest::addColumn<QStringList>("after");
        QTest::addRow("blank text adds nothing") << QStringList{"foo"} << QStringLiteral(" \n\t\u3000")
                                                 << "none" << QString() << QStringList{"foo"};
        QTest::addRow("OrvoKeyboard with spaces while orvokeyboard is stored is known")
            << QStringList{"orvokeyboard"} << QStringLiteral(" OrvoKeyboard ") << "alreadyExists"
            << "orvokeyboard" << QStringList{"orvokeyboard"};
        QTest::addRow("a new term is stored trimmed, inner spacing and case kept")
            << QStringList{"foo"} << QStringLiteral("\u00A0New  York\n") << "added"
            << "New  York" << QStringList{"foo", "New  York"};
    }
    void addsOneTerm() {
        QFETCH(QStringList, stored);
        QFETCH(QString, text);
        QFETCH(QString, outcome);
        QFETCH(QString, carried);
        QFETCH(QStringList, after);
        dictionary->store(stored);
        const auto result = DictionaryService::addTerm(text, *dictionary->context);
        QCOMPARE(nameOf(result), outcome);
        if (result) {
            QCOMPARE(::carried(*result)->term, carried);
            QCOMPARE(::carried(*result)->source, QStringLiteral("manual"));
        }
        QCOMPARE(dictionary->terms(), after);
        QCOMPARE(dictionary->notices(), outcome == QLatin1String("added") ? 1 : 0);
        QVERIFY(dictionary->tombstones().isEmpty());
    }

    void addsPastTheTermLimit() {
        QStringList many;
        for (int i = 0; i < 5000; ++i)
            many.append(QStringLiteral("term %1").arg(i));
        dictionary->store(many);
        const auto result = DictionaryService::addTerm(QStringLiteral("one more"), *dictionary->context);
        QCOMPARE(nameOf(result), QStringLiteral("added"));
        QCOMPARE(dictionary->terms().size(), 5001);
    }

    void addsWithoutACoordinator() {
        PersonalDataSyncCoordinator::setShared(nullptr);
        const auto result = DictionaryService::addTerm(QStringLiteral("foo"), *dictionary->context);
        QCOMPARE(nameOf(result), QStringLiteral("added"));
        QCOMPARE(dictionary->terms(), QStringList{"foo"});
        QCOMPARE(dictionary->notices(), 0);
    }

    void editsOneTerm_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("tombstones");
        QTest::addColumn<qint64>("notices");
        QTest::addRow("orvokeyboard to OrvoKeyboard keeps the synchronised term")
            << QStringList{"orvokeyboard"} << "orvokeyboard"
            << " OrvoKeyboard "
            << "updated" << QStringList{"OrvoKeyboard"} << QStringList() << qint64(1);
        QTest::addRow("the same text again is written and noticed")
            << QStringList{"foo"} << "foo"
            << "foo"
            << "updated" << QStringList{"foo"} << QStringList() << qint64(1);
        QTest::addRow("foo to bar records a tombstone for foo")
            << QStringList{"foo", "baz"} << "foo"
            << "bar"
            << "updated" << QStringList{"bar", "baz"} << QStringList{"foo"} << qint64(1);
        QTest::addRow("a rename onto another term in any case is a duplicate")
            << QStringList{"foo", "Bar"} << "foo"
            << "bAR"
            << "duplicate Bar" << QStringList{"foo", "Bar"} << QStringList() << qint64(0);
        QTest::addRow("a blank new text is an empty term")
            << QStringList{"foo"} << "foo"
            << " \t "
            << "emptyTerm" << QStringList{"foo"} << QStringList() << qint64(0);
    }
    void editsOneTerm() {
        QFETCH(QStringList, stored);
        QFETCH(QString, edited);
        QFETCH(QString, text);
        QFETCH(QString, outcome);
        QFETCH(QStringList, after);
        QFETCH(QStringList, tombstones);
        QFETCH(qint64, notices);
        dictionary->store(stored);
        const auto entry = dictionary->entry(edited);
        const QUuid id = entry->id;
        const QDateTime createdAt = entry->createdAt;
        const EditTermResult result = DictionaryService::editTerm(entry, text, *dictionary->context);
        QCOMPARE(nameOf(result), outcome);
        if (const auto* updated = std::get_if<EditTermOutcome::updated>(&result))
            QCOMPARE(updated->entry, entry);
        QCOMPARE(dictionary->terms(), after);
        QCOMPARE(dictionary->tombstones(), tombstones);
        QCOMPARE(dictionary->notices(), notices);
        QCOMPARE(entry->id, id);
        QCOMPARE(entry->createdAt, createdAt);
        QCOMPARE(entry->source, QStringLiteral("manual"));
    }

    void cleansUpDuplicates_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<qint64>("removed");
        QTest::addColumn<QStringList>("after");
        QTest::addRow("Foo, foo and FOO keep the oldest, Foo")
            << QStringList{"Foo", "foo", "FOO"} << qint64(2) << QStringList{"Foo"};
        QTest::addRow("distinct terms stay") << QStringList{"a", "b"} << qint64(0) << QStringList{"a", "b"};
        QTest::addRow("inner spacing groups like case")
            << QStringList{"New York", "bar", "new  york"} << qint64(1) << QStringList{"New York", "bar"};
    }
    void cleansUpDuplicates() {
        QFETCH(QStringList, stored);
        QFETCH(qint64, removed);
        QFETCH(QStringList, after);
        dictionary->store(stored);
        QCOMPARE(DictionaryService::cleanupDuplicates(*dictionary->context), removed);
        QCOMPARE(dictionary->terms(), after);
        QCOMPARE(dictionary->notices(), removed > 0 ? 1 : 0);
        QVERIFY(dictionary->tombstones().isEmpty());

        QCOMPARE(DictionaryService::cleanupDuplicates(*dictionary->context), 0);
        QVERIFY(!dictionary->context->hasChanges());
        QCOMPARE(dictionary->notices(), removed > 0 ? 1 : 0);
    }

    void cleanUpRegroupsAStaleStoredForm() {
        ModelContext writer(dictionary->container);
        auto older = std::make_shared<DictionaryEntry>(QUuid::createUuid(), QStringLiteral("Kubernetes"),
                                                       QStringLiteral("manual"));
        older->normalizedTerm = QStringLiteral("stale form");
        older->createdAt = firstDay;
        auto newer = std::make_shared<DictionaryEntry>(QUuid::createUuid(), QStringLiteral("kubernetes"),
                                                       QStringLiteral("manual"));
        newer->createdAt = firstDay.addSecs(1);
        writer.insert(older);
        writer.insert(newer);
        writer.save();

        QCOMPARE(DictionaryService::cleanupDuplicates(*dictionary->context), 1);
        const auto kept = ModelContext(dictionary->container).fetch<DictionaryEntry>();
        QCOMPARE(kept.size(), size_t(1));
        QCOMPARE(kept.front()->term, QStringLiteral("Kubernetes"));
        QCOMPARE(kept.front()->normalizedTerm, QStringLiteral("kubernetes"));
    }

    void clearsAll_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("tombstones");
        QTest::addRow("an empty dictionary gives nothing and notices nothing")
            << QStringList() << QStringList() << QStringList();
        QTest::addRow("two entries of one form give that form twice")
            << QStringList{"Foo", "foo", "Bar"} << QStringList{"foo", "foo", "bar"}
            << QStringList{"bar", "foo"};
    }
    void clearsAll() {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, tombstones);
        dictionary->store(stored);
        QCOMPARE(DictionaryService::clearAll(*dictionary->context), removed);
        QVERIFY(dictionary->terms().isEmpty());
        QCOMPARE(dictionary->tombstones(), tombstones);
        QCOMPARE(dictionary->notices(), removed.isEmpty() ? 0 : 1);
    }

    void importsUpToTheLimit() {
        QStringList many;
        for (int i = 0; i < 4998; ++i)
            many.append(QStringLiteral("term %1").arg(i));
        dictionary->store(many);
        const DictionaryImportPlan plan = DictionaryService::importParsedTerms(
            parsed(QStringLiteral("one\nTERM 7\ntwo\nthree\nfour\nfive")), *dictionary->context, 5000);
        QCOMPARE(plan.termsToImport, (QStringList{"one", "two"}));
        QCOMPARE(plan.existingCount, 1);
        QCOMPARE(plan.overLimitCount, 3);
        const QStringList terms = dictionary->terms();
        QCOMPARE(terms.size(), 5000);
        QCOMPARE(terms.mid(4998), (QStringList{"one", "two"}));
        QCOMPARE(dictionary->notices(), 1);
        const auto imported = dictionary->entry(QStringLiteral("two"));
        QCOMPARE(imported->source, QStringLiteral("manual"));
        QVERIFY(dictionary->entry(QStringLiteral("one"))->createdAt <= imported->createdAt);
    }

    void importsOfKnownTermsWriteNothing() {
        dictionary->store({"foo", "Bar"});
        const DictionaryImportPlan plan = DictionaryService::importParsedTerms(
            parsed(QStringLiteral("FOO\nbar\n")), *dictionary->context, 5000);
        QVERIFY(plan.termsToImport.isEmpty());
        QCOMPARE(plan.existingCount, 2);
        QCOMPARE(dictionary->terms(), (QStringList{"foo", "Bar"}));
        QVERIFY(!dictionary->context->hasChanges());
        QCOMPARE(dictionary->notices(), 0);
    }

    // A save the store refuses leaves store and context as they were, is logged once, tells the sync
    // nothing and reports that nothing changed; the shared context then saves the next change.
    void aRefusedSaveChangesNothing_data() {
        QTest::addColumn<QString>("operation");
        QTest::addRow("an add refused on insert gives no result") << "add";
        QTest::addRow("an import refused on insert imports nothing") << "import";
        QTest::addRow("a clean-up refused on delete removes nothing") << "cleanup";
        QTest::addRow("a clear-all refused on delete removes nothing") << "clearAll";
        QTest::addRow("a rename refused on a conflicting change is not saved") << "rename";
    }
    void aRefusedSaveChangesNothing() {
        QFETCH(QString, operation);
        dictionary->store({"foo", "Foo"});
        const QStringList before = dictionary->terms();
        const auto log = TestSupport::CapturingLog::install();
        const auto restoreLog = qScopeGuard([] { TestSupport::CapturingLog::uninstall(); });
        ModelContext& context = *dictionary->context;

        if (operation == QLatin1String("add")) {
            dictionary->refuse(QStringLiteral("INSERT"));
            QVERIFY(!DictionaryService::addTerm(QStringLiteral("new"), context));
            dictionary->accept(QStringLiteral("INSERT"));
        } else if (operation == QLatin1String("import")) {
            dictionary->refuse(QStringLiteral("INSERT"));
            const auto plan =
                DictionaryService::importParsedTerms(parsed(QStringLiteral("x\ny")), context, 5000);
            QVERIFY(plan.termsToImport.isEmpty());
            QCOMPARE(plan.candidateCount, 2);
            dictionary->accept(QStringLiteral("INSERT"));
        } else if (operation == QLatin1String("cleanup")) {
            dictionary->refuse(QStringLiteral("DELETE"));
            QCOMPARE(DictionaryService::cleanupDuplicates(context), 0);
            dictionary->accept(QStringLiteral("DELETE"));
        } else if (operation == QLatin1String("clearAll")) {
            dictionary->refuse(QStringLiteral("DELETE"));
            QVERIFY(DictionaryService::clearAll(context).isEmpty());
            dictionary->accept(QStringLiteral("DELETE"));
        } else {
            const auto entry = dictionary->entry(QStringLiteral("foo"));
            ModelContext other(dictionary->container);
            for (const auto& row : other.fetch<DictionaryEntry>())
                if (row->term == QLatin1String("foo"))
                    row->updateTerm(QStringLiteral("foo changed elsewhere"));
            other.save();
            QCOMPARE(nameOf(DictionaryService::editTerm(entry, QStringLiteral("bar"), context)),
                     QStringLiteral("notSaved"));
            QCOMPARE(entry->term, QStringLiteral("foo"));
        }

        QCOMPARE(log->countContaining(QStringLiteral("not saved")), 1);
        QVERIFY(!context.hasChanges());
        QCOMPARE(dictionary->notices(), 0);
        QVERIFY(dictionary->tombstones().isEmpty());
        QStringList expected = before;
        if (operation == QLatin1String("rename"))
            expected.replace(0, QStringLiteral("foo changed elsewhere"));
        QCOMPARE(dictionary->terms(), expected);

        QCOMPARE(nameOf(DictionaryService::addTerm(QStringLiteral("later"), context)),
                 QStringLiteral("added"));
        QCOMPARE(dictionary->terms(), expected + QStringList{"later"});
        QCOMPARE(dictionary->notices(), 1);
    }
};

ORVO_TEST_MAIN(tst_DictionaryService)
#include "tst_DictionaryService.moc"
