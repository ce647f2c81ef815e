#include <Shared/Dictionary/PackageCatalogDatabase.h>
#include <Shared/Dictionary/PackageCatalogService.h>
#include <Shared/Dictionary/PackageSyncCoordinator.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using namespace OrvoKeyboard;

namespace {

using Step = std::variant<PackageCatalogPage, PackageCatalogError>;

// A catalogue held in memory: answers each call with the next scripted page (or fails with the scripted
// error) and records what it was asked.
class ScriptedCatalog final : public PackageCatalogDatabase {
public:
    struct CursorCall {
        QByteArray cursor;
        std::optional<QStringList> desiredKeys;
        int resultsLimit = 0;
    };

    explicit ScriptedCatalog(QList<Step> steps)
        : m_steps(std::move(steps)) {}

    QCoro::Task<PackageCatalogPage> records(PackageCatalogQuery query) override {
        queries.append(query);
        co_return next();
    }
    QCoro::Task<PackageCatalogPage> records(QByteArray cursor, std::optional<QStringList> desiredKeys,
                                            int resultsLimit) override {
        cursorCalls.append({cursor, desiredKeys, resultsLimit});
        co_return next();
    }

    QList<PackageCatalogQuery> queries;
    QList<CursorCall> cursorCalls;

private:
    PackageCatalogPage next() {
        if (m_steps.isEmpty())
            throw PackageCatalogError(PackageCatalogError::Code::queryFailed,
                                      QStringLiteral("nothing scripted"));
        Step step = m_steps.takeFirst();
        if (auto* error = std::get_if<PackageCatalogError>(&step))
            throw *error;
        return std::get<PackageCatalogPage>(step);
    }
    QList<Step> m_steps;
};

PackageCatalogPage::Entry package(const QString& name, QVariantMap fields = {}) {
    fields.insert(QStringLiteral("name"), name);
    return {name, PackageCatalogRecord{name, fields}};
}

PackageCatalogPage::Entry failed(const QString& name) {
    return {name, PackageCatalogError(PackageCatalogError::Code::recordFailed, QStringLiteral("zone busy"))};
}

PackageCatalogPage::Entry versioned(const QString& packageId, const QVariant& version) {
    return package(packageId,
                   {{QStringLiteral("packageId"), packageId}, {QStringLiteral("version"), version}});
}

QStringList namesOf(const QList<PackageCatalogRecord>& records) {
    QStringList names;
    for (const auto& record : records)
        names.append(record.recordName);
    return names;
}

const PackageCatalogQuery listingQuery{QStringLiteral("DictionaryPackage"), QStringLiteral("isActive == 1"),
                                       QStringLiteral("name"), std::nullopt,
                                       PackageCatalogQuery::maximumResults};
const QStringList versionKeys{QStringLiteral("packageId"), QStringLiteral("version")};
const PackageCatalogQuery versionQuery{QStringLiteral("DictionaryPackage"), QStringLiteral("isActive == 1"),
                                       std::nullopt, versionKeys, PackageCatalogQuery::maximumResults};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<PackageCatalogService::LocalVersion>)

class tst_PackageCatalogService : public QObject {
    Q_OBJECT

    std::shared_ptr<TestSupport::CapturingLog> log;

private Q_SLOTS:
    void init() { log = TestSupport::CapturingLog::install(); }
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    void listsEveryActivePackage_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<qint64>("failures");
        QList<PackageCatalogPage::Entry> tenWithTwoFailed;
        for (int i = 0; i < 10; ++i)
            tenWithTwoFailed.append(i == 3 || i == 7 ? failed(QStringLiteral("p%1").arg(i))
                                                     : package(QStringLiteral("p%1").arg(i)));

        QTest::addRow("an empty catalogue is complete")
            << QList<Step>{PackageCatalogPage{}} << QStringList() << true << qint64(0);
        QTest::addRow("two failed entries among ten leave eight and an incomplete listing")
            << QList<Step>{PackageCatalogPage{tenWithTwoFailed, std::nullopt}}
            << QStringList{"p0", "p1", "p2", "p4", "p5", "p6", "p8", "p9"} << false << qint64(2);
        QTest::addRow("three pages keep the name order")
            << QList<Step>{PackageCatalogPage{{package("Anatomy"), package("Biology")}, QByteArray("c1")},
                           PackageCatalogPage{{package("Chemistry"), package("Drama")}, QByteArray("c2")},
                           PackageCatalogPage{{package("Economics")}, std::nullopt}}
            << QStringList{"Anatomy", "Biology", "Chemistry", "Drama", "Economics"} << true << qint64(0);
    }
    void listsEveryActivePackage() {
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, names);
        QFETCH(bool, complete);
        QFETCH(qint64, failures);
        auto catalog = std::make_shared<ScriptedCatalog>(steps);
        PackageCatalogService service(catalog);
        const auto result = TestSupport::await(service.fetchAllPackagesFull());
        QCOMPARE(namesOf(result.records), names);
        QCOMPARE(result.isComplete, complete);
        QCOMPARE(catalog->queries, QList<PackageCatalogQuery>{listingQuery});
        QCOMPARE(catalog->cursorCalls.size(), steps.size() - 1);
        for (qsizetype i = 0; i < catalog->cursorCalls.size(); ++i) {
            QCOMPARE(catalog->cursorCalls[i].cursor, QByteArray("c") + QByteArray::number(i + 1));
            QVERIFY(!catalog->cursorCalls[i].desiredKeys);
            QCOMPARE(catalog->cursorCalls[i].resultsLimit, PackageCatalogQuery::maximumResults);
        }
        QVERIFY(log->contains(
            QStringLiteral("Querying the catalogue: recordType=DictionaryPackage, predicate=isActive == 1")));
        QCOMPARE(log->countContaining(QStringLiteral("Failed to fetch a package record: ")), failures);
        QVERIFY(
            log->contains(QStringLiteral("Fetched %1 full package records from the catalogue (failures: %2, "
                                         "complete: %3)")
                              .arg(names.size())
                              .arg(failures)
                              .arg(complete ? "true" : "false")));
    }

    void aFailingPageEndsTheListingWithItsError() {
        const PackageCatalogError refused(PackageCatalogError::Code::queryFailed,
                                          QStringLiteral("page refused"));
        auto catalog = std::make_shared<ScriptedCatalog>(
            QList<Step>{PackageCatalogPage{{package("Anatomy")}, QByteArray("c1")}, refused});
        PackageCatalogService service(catalog);
        try {
            TestSupport::await(service.fetchAllPackagesFull());
            QFAIL("the listing succeeded");
        } catch (const PackageCatalogError& error) {
            QVERIFY(error == refused);
        }
        QVERIFY(!log->countContaining(QStringLiteral("full package records")));
    }

    void checksForUpdates_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<PackageCatalogService::LocalVersion>>("local");
        QTest::addColumn<QStringList>("updatable");
        using Local = QList<PackageCatalogService::LocalVersion>;
        const QList<Step> catalogue{
            PackageCatalogPage{{versioned("medicine", 4), versioned("law", 2), failed("broken")},
                               QByteArray("c1")},
            PackageCatalogPage{{versioned("music", qint64(7)), versioned("text-version", QStringLiteral("9")),
                                package("no-fields")},
                               std::nullopt}};

        QTest::addRow("local 3 against catalogue 4 is reported")
            << catalogue << Local{{"medicine", 3}} << QStringList{"medicine"};
        QTest::addRow("equal, higher and unknown ones are not")
            << catalogue << Local{{"law", 2}, {"music", 8}, {"absent", 1}, {"no-fields", 0}} << QStringList();
        QTest::addRow("a version that is not a number never counts")
            << catalogue << Local{{"text-version", 1}} << QStringList();
        QTest::addRow("reports keep the local order")
            << catalogue << Local{{"music", 6}, {"law", 1}, {"medicine", 1}}
            << QStringList{"music", "law", "medicine"};
        QTest::addRow("duplicate ids delivered 5 then 2 compare with 2")
            << QList<Step>{PackageCatalogPage{{versioned("dup", 5)}, QByteArray("c1")},
                           PackageCatalogPage{{versioned("dup", 2)}, std::nullopt}}
            << Local{{"dup", 3}, {"dup", 1}} << QStringList{"dup"};
        QTest::addRow("an empty list reports none") << catalogue << Local() << QStringList();
    }
    void checksForUpdates() {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<PackageCatalogService::LocalVersion>, local);
        QFETCH(QStringList, updatable);
        auto catalog = std::make_shared<ScriptedCatalog>(steps);
        PackageCatalogService service(catalog);
        QCOMPARE(TestSupport::await(service.checkForUpdates(local)), updatable);
        QCOMPARE(catalog->queries, QList<PackageCatalogQuery>{versionQuery});
        QCOMPARE(catalog->cursorCalls.size(), 1);
        QCOMPARE(catalog->cursorCalls.front().desiredKeys.value_or(QStringList()), versionKeys);
        QCOMPARE(catalog->cursorCalls.front().resultsLimit, PackageCatalogQuery::maximumResults);
        QVERIFY(
            log->contains(QStringLiteral("Found %1 packages with updates available").arg(updatable.size())));
        QVERIFY(!log->countContaining(QStringLiteral("Failed to fetch")));
    }

    // The package descriptions for a catalogue view: every page, by name, without the terms; a record
    // that did not arrive is left out and logged.
    void listsThePackagesDescriptions() {
        auto catalog = std::make_shared<ScriptedCatalog>(
            QList<Step>{PackageCatalogPage{{package("Anatomy"), failed("broken")}, QByteArray("c1")},
                        PackageCatalogPage{{package("Biology")}, std::nullopt}});
        PackageCatalogService service(catalog);
        const QList<PackageCatalogRecord> records = TestSupport::await(service.fetchCatalogMetadata());
        QCOMPARE(namesOf(records), (QStringList{"Anatomy", "Biology"}));
        const QStringList descriptionKeys{"packageId",
                                          "name",
                                          "packageDescription",
                                          "category",
                                          "locale",
                                          "iconName",
                                          "author",
                                          "version",
                                          "isDefault",
                                          "nameLocalizations",
                                          "descriptionLocalizations",
                                          "categoryLocalizations"};
        QCOMPARE(catalog->queries,
                 (QList<PackageCatalogQuery>{{QStringLiteral("DictionaryPackage"),
                                              QStringLiteral("isActive == 1"), QStringLiteral("name"),
                                              descriptionKeys, PackageCatalogQuery::maximumResults}}));
        QCOMPARE(catalog->cursorCalls.size(), 1);
        QCOMPARE(catalog->cursorCalls.front().cursor, QByteArray("c1"));
        QCOMPARE(catalog->cursorCalls.front().desiredKeys, std::optional(descriptionKeys));
        QCOMPARE(log->countContaining(QStringLiteral("Failed to fetch a package record: ")), 1);
        QVERIFY(log->contains(
            QStringLiteral("Fetched 2 package metadata records from the catalogue (failures: 1)")));
    }

    // One package in full by its id, asked for as one record of the active ones.
    void fetchesOnePackage_data() {
        QTest::addColumn<QString>("packageId");
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("predicate");
        QTest::addColumn<QString>("found");
        QTest::addRow("a package of the catalogue")
            << "medicine" << QList<Step>{PackageCatalogPage{{versioned("medicine", 4)}, std::nullopt}}
            << "isActive == 1 AND packageId == \"medicine\""
            << "medicine";
        QTest::addRow("none of that id") << "absent" << QList<Step>{PackageCatalogPage{}}
                                         << "isActive == 1 AND packageId == \"absent\"" << QString();
        QTest::addRow("quotes and backslashes stay inside the id")
            << "a\"b\\c" << QList<Step>{PackageCatalogPage{}}
            << "isActive == 1 AND packageId == \"a\\\"b\\\\c\"" << QString();
    }
    void fetchesOnePackage() {
        QFETCH(QString, packageId);
        QFETCH(QList<Step>, steps);
        QFETCH(QString, predicate);
        QFETCH(QString, found);
        auto catalog = std::make_shared<ScriptedCatalog>(steps);
        PackageCatalogService service(catalog);
        const std::optional<PackageCatalogRecord> record =
            TestSupport::await(service.fetchPackage(packageId));
        QCOMPARE(record ? record->recordName : QString(), found);
        if (record)
            QCOMPARE(record->fields.value(QStringLiteral("version")), QVariant(4));
        QCOMPARE(catalog->queries, (QList<PackageCatalogQuery>{{QStringLiteral("DictionaryPackage"),
                                                                predicate, std::nullopt, std::nullopt, 1}}));
        QVERIFY(catalog->cursorCalls.isEmpty());
    }

    // A package that is there but did not arrive is an error, not an absent package.
    void aPackageThatDidNotArriveFails() {
        auto catalog = std::make_shared<ScriptedCatalog>(
            QList<Step>{PackageCatalogPage{{failed("medicine")}, std::nullopt}});
        PackageCatalogService service(catalog);
        try {
            TestSupport::await(service.fetchPackage(QStringLiteral("medicine")));
            QFAIL("the package was taken as found or absent");
        } catch (const PackageCatalogError& error) {
            QCOMPARE(error.code(), PackageCatalogError::Code::recordFailed);
        }
    }

    void withoutACatalogueEveryCallFails() {
        PackageCatalogService service;
        const auto unavailable = [](const PackageCatalogError& error) {
            return error.code() == PackageCatalogError::Code::unavailable &&
                   error.technicalDescription() == QLatin1String("no catalogue available");
        };
        try {
            TestSupport::await(service.fetchAllPackagesFull());
            QFAIL("the listing succeeded");
        } catch (const PackageCatalogError& error) {
            QVERIFY(unavailable(error));
        }
        try {
            TestSupport::await(service.checkForUpdates({{QStringLiteral("medicine"), 1}}));
            QFAIL("the version check succeeded");
        } catch (const PackageCatalogError& error) {
            QVERIFY(unavailable(error));
        }
        try {
            TestSupport::await(service.fetchCatalogMetadata());
            QFAIL("the descriptions were listed");
        } catch (const PackageCatalogError& error) {
            QVERIFY(unavailable(error));
        }
        try {
            TestSupport::await(service.fetchPackage(QStringLiteral("medicine")));
            QFAIL("the package was fetched");
        } catch (const PackageCatalogError& error) {
            QVERIFY(unavailable(error));
        }
    }

    void theSyncStateStartsIdle() {
        PackageSyncCoordinator coordinator;
        QVERIFY(!coordinator.isSyncing());
        QVERIFY(!coordinator.lastSyncDate());
        QVERIFY(!coordinator.syncError());
        QCOMPARE(coordinator.updatablePackageCount(), 0);
        QVERIFY(!coordinator.catalogService);
        QVERIFY(!coordinator.onPackageHotwordsChanged);
    }
};

ORVO_TEST_MAIN(tst_PackageCatalogService)
#include "tst_PackageCatalogService.moc"
