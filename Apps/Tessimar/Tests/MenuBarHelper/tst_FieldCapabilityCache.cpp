#include <CommonKit/FileLock.h>
#include <CommonKit/ReferenceDate.h>
#include <CommonSettings/UserDefaults.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <Services/FieldCapabilityCache.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace OrvoKeyboardHelper;

Q_DECLARE_METATYPE(FieldCapability)
Q_DECLARE_METATYPE(std::optional<FieldCapability>)
Q_DECLARE_METATYPE(FieldCapabilityKey)

namespace {

const QDateTime predicted = CommonKit::ReferenceDate::fromSecondsSinceReference(787000000.5);
const QDateTime observed = CommonKit::ReferenceDate::fromSecondsSinceReference(787000100.25);

const FieldCapabilityKey editorKey{QStringLiteral("org.example.editor"), QStringLiteral("AXTextArea"),
                                   FieldCapabilityKey::signature(QStringLiteral("cm-editor"))};

FieldCapability prediction(CapabilityConfidence confidence = CapabilityConfidence::high,
                           const QString& version = QStringLiteral("1.0")) {
    FieldCapability capability;
    capability.classifierVersion = version;
    capability.strategy = InsertionStrategy::cursorAnchored;
    capability.confidence = confidence;
    capability.source = CapabilitySource::predictedOnly;
    capability.reason = QStringLiteral("CodeMirror editor");
    capability.predictedAt = predicted;
    return capability;
}

FieldCapability observedRecord(CapabilitySource source, qint64 samples) {
    FieldCapability capability;
    capability.classifierVersion = QStringLiteral("1.0");
    capability.strategy = InsertionStrategy::fullTextContains;
    capability.confidence = CapabilityConfidence::medium;
    capability.source = source;
    capability.reason = QStringLiteral("AXValue readable · 42 chars");
    capability.observedAt = observed;
    capability.observationSamples = samples;
    return capability;
}

CapabilityObservation observation(InsertionStrategy strategy, const QString& reason) {
    CapabilityObservation seen;
    seen.strategy = strategy;
    seen.reason = reason;
    seen.axValueReadable = true;
    seen.axValueLength = 42;
    seen.rangeReadWorked = true;
    seen.observedAt = observed;
    return seen;
}

QJsonObject element(const FieldCapabilityKey& key, const FieldCapability& capability) {
    return {{QStringLiteral("key"), key.toJson()}, {QStringLiteral("capability"), capability.toJson()}};
}

// The field of application number `index`.
FieldCapabilityKey applicationKey(int index) {
    return {QStringLiteral("org.example.app%1").arg(index), std::nullopt, std::nullopt};
}

} // namespace

// The cache against a real settings file of the test's own.
class tst_FieldCapabilityCache : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::shared_ptr<CommonSettings::UserDefaults> store;
    std::shared_ptr<TestSupport::CapturingLog> log;

    std::shared_ptr<CommonSettings::UserDefaults> reopenedStore() const {
        return std::make_shared<CommonSettings::UserDefaults>(store->filePath());
    }
    void storeElements(const QJsonArray& elements) {
        store->set(QJsonDocument(elements).toJson(QJsonDocument::Compact), FieldCapabilityCache::storageKey);
    }
    // What a fresh cache reads back from the file.
    FieldCapabilityCache::Records reloaded() const { return FieldCapabilityCache(reopenedStore()).records(); }

private Q_SLOTS:
    void init() {
        store = std::make_shared<CommonSettings::UserDefaults>(
            folder.filePath(QStringLiteral("%1.conf").arg(QTest::currentTestFunction())));
        log = TestSupport::CapturingLog::install();
    }
    void cleanup() {
        TestSupport::CapturingLog::uninstall();
        QFile::remove(store->filePath());
    }

    void withoutAStoredValueTheCacheIsEmptyAndSaysNothing() {
        FieldCapabilityCache cache(store);
        QVERIFY(cache.records().isEmpty());
        QVERIFY(!log->countContaining(QStringLiteral("capability record")));
        QVERIFY(!log->countContaining(QStringLiteral("Cache load failed")));
    }

    void anUnknownStrategyDropsTheWholeValue() {
        QJsonObject bad = element(editorKey, observedRecord(CapabilitySource::observed, 1));
        QJsonObject capability = bad.value(QStringLiteral("capability")).toObject();
        capability.insert(QStringLiteral("strategy"), QStringLiteral("guess"));
        bad.insert(QStringLiteral("capability"), capability);
        const FieldCapabilityKey other{QStringLiteral("org.example.mail"), std::nullopt, std::nullopt};
        storeElements({element(other, prediction()), bad});

        FieldCapabilityCache cache(store);
        QVERIFY(cache.records().isEmpty());
        QCOMPARE(log->count(QStringLiteral("Cache load failed — dropping store, will re-probe")), 1);
        QVERIFY(!reopenedStore()->contains(FieldCapabilityCache::storageKey));
    }

    // A time past the dates the program can hold makes its record unreadable, as any member that cannot be
    // read does: the value is dropped at load, and the next change is stored.
    void aTimeOutOfRangeDropsTheValueAndTheNextChangeIsStored_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<double>("seconds");
        QTest::addRow("a drop of an accessible insertion far ahead")
            << QStringLiteral("accessibleInsertionDroppedAt") << 1e16;
        QTest::addRow("a prediction far ahead") << QStringLiteral("predictedAt") << 1e16;
        QTest::addRow("an observation far back") << QStringLiteral("observedAt") << -1e16;
        QTest::addRow("the largest number") << QStringLiteral("observedAt") << 1.7976931348623157e308;
    }
    void aTimeOutOfRangeDropsTheValueAndTheNextChangeIsStored() {
        QFETCH(QString, member);
        QFETCH(double, seconds);
        QJsonObject bad = element(editorKey, observedRecord(CapabilitySource::observed, 1));
        QJsonObject capability = bad.value(QStringLiteral("capability")).toObject();
        capability.insert(member, seconds);
        bad.insert(QStringLiteral("capability"), capability);
        const FieldCapabilityKey mailKey{QStringLiteral("org.example.mail"), std::nullopt, std::nullopt};
        storeElements({element(mailKey, prediction()), bad});

        FieldCapabilityCache cache(store);
        QVERIFY(cache.records().isEmpty());
        QCOMPARE(log->count(QStringLiteral("Cache load failed — dropping store, will re-probe")), 1);
        QVERIFY(!reopenedStore()->contains(FieldCapabilityCache::storageKey));

        cache.recordPrediction(editorKey, prediction());
        QTRY_COMPARE(reloaded(), (FieldCapabilityCache::Records{{editorKey, prediction()}}));
        QVERIFY(!log->countContaining(QStringLiteral("Cache persist failed")));
    }

    void storedValuesThatCannotBeRead_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addRow("text that is not JSON") << QByteArray("not json");
        QTest::addRow("an object where the array belongs") << QByteArray("{\"key\":{}}");
        QTest::addRow("an element without a reason")
            << QByteArray("[{\"key\":{\"bundleId\":\"a\"},\"capability\":{\"schemaVersion\":1,"
                          "\"classifierVersion\":\"1.0\",\"platform\":\"linux\",\"strategy\":\"skip\","
                          "\"confidence\":\"high\",\"source\":\"observed\",\"observationSamples\":1}}]");
        QTest::addRow("an element without its key") << QByteArray("[{\"capability\":{}}]");
    }
    void storedValuesThatCannotBeRead() {
        QFETCH(QByteArray, stored);
        store->set(stored, FieldCapabilityCache::storageKey);
        FieldCapabilityCache cache(store);
        QVERIFY(cache.records().isEmpty());
        QCOMPARE(log->count(QStringLiteral("Cache load failed — dropping store, will re-probe")), 1);
        QVERIFY(!reopenedStore()->contains(FieldCapabilityCache::storageKey));
    }

    void aLaterSchemaIsSkippedAndLeavesStorageAtTheNextWrite() {
        FieldCapability later = observedRecord(CapabilitySource::observed, 2);
        later.schemaVersion = 2;
        const FieldCapabilityKey laterKey{QStringLiteral("org.example.later"), std::nullopt, std::nullopt};
        storeElements({element(laterKey, later), element(editorKey, prediction())});

        FieldCapabilityCache cache(store);
        QCOMPARE(cache.records().keys(), QList{editorKey});
        QVERIFY(log->contains(QStringLiteral("Loaded 1 capability record(s)")));

        const FieldCapabilityKey mailKey{QStringLiteral("org.example.mail"), std::nullopt, std::nullopt};
        cache.recordPrediction(mailKey, prediction());
        cache.flush();
        const FieldCapabilityCache::Records written = reloaded();
        QVERIFY(!written.contains(laterKey));
        QCOMPARE(written.size(), 2);
    }

    // Of 501 fields, the one least recently used is forgotten; a prediction that changes nothing is a use
    // too. The stored value lists the records least recently used first.
    void keepsTheFiveHundredMostRecentlyUsedRecords() {
        const FieldCapability observedOnce = observedRecord(CapabilitySource::observed, 1);
        storeElements({element(applicationKey(0), observedOnce)});
        FieldCapabilityCache cache(store);
        for (int index = 1; index <= 500; ++index) {
            cache.recordPrediction(applicationKey(index), prediction());
            if (index == 250)
                cache.recordPrediction(applicationKey(0), prediction());
        }
        QCOMPARE(cache.records().size(), 500);
        QVERIFY(!cache.capability(applicationKey(1)));
        QCOMPARE(cache.capability(applicationKey(0)), std::optional(observedOnce));
        QCOMPARE(cache.capability(applicationKey(2)), std::optional(prediction()));

        QTRY_COMPARE(reloaded(), cache.records());
        const QJsonArray stored =
            QJsonDocument::fromJson(*reopenedStore()->data(FieldCapabilityCache::storageKey)).array();
        const auto storedKey = [&](qsizetype index) {
            return FieldCapabilityKey::fromJson(
                stored.at(index).toObject().value(QStringLiteral("key")).toObject());
        };
        QCOMPARE(storedKey(0), applicationKey(2));
        QCOMPARE(storedKey(248), applicationKey(250));
        QCOMPARE(storedKey(249), applicationKey(0));
        QCOMPARE(storedKey(499), applicationKey(500));
    }

    // A stored value of more records than are kept, as a build without the limit wrote it: the latest
    // 500 load.
    void aStoredValueOfMoreRecordsLoadsItsLatest() {
        QJsonArray elements;
        for (int index = 0; index < 600; ++index)
            elements.append(element(applicationKey(index), prediction()));
        storeElements(elements);
        FieldCapabilityCache cache(store);
        QCOMPARE(cache.records().size(), 500);
        QVERIFY(!cache.capability(applicationKey(99)));
        QVERIFY(cache.capability(applicationKey(100)));
        QVERIFY(cache.capability(applicationKey(599)));
        QVERIFY(log->contains(QStringLiteral("Loaded 500 capability record(s)")));
    }

    // A change returns while another writer of the settings file holds its lock, and is stored once that
    // writer lets it go: the main thread never waits for the lock or the disk.
    void aChangeIsStoredWithoutTheMainThreadWaitingForTheSuitesLock() {
        FieldCapabilityCache cache(store);
        std::optional<CommonKit::FileLock> held =
            CommonKit::FileLock::acquire(store->filePath() + QStringLiteral(".write.lock"));
        QVERIFY(held);
        // Lets the lock go after a minute should the change wait for it, so that the test fails rather than
        // hangs.
        std::mutex lock;
        std::condition_variable finished;
        bool returned = false;
        std::atomic<bool> releasedByWatchdog = false;
        std::thread watchdog([&] {
            std::unique_lock guard(lock);
            if (!finished.wait_for(guard, std::chrono::minutes(1), [&] { return returned; })) {
                held->release();
                releasedByWatchdog = true;
            }
        });
        cache.recordPrediction(editorKey, prediction());
        {
            std::lock_guard guard(lock);
            returned = true;
        }
        finished.notify_one();
        watchdog.join();
        QVERIFY2(!releasedByWatchdog, "the change waited for the settings file's lock");
        QVERIFY(!reopenedStore()->contains(FieldCapabilityCache::storageKey));

        held->release();
        QTRY_COMPARE(reloaded(), (FieldCapabilityCache::Records{{editorKey, prediction()}}));
    }

    // Changes made while a hold lives stay in memory, and are stored together once the last hold went.
    void heldChangesAreStoredOnceTheLastHoldGoes() {
        const auto cache = std::make_shared<FieldCapabilityCache>(store);
        const FieldCapabilityKey mailKey{QStringLiteral("org.example.mail"), std::nullopt, std::nullopt};
        std::optional<FieldCapabilityCache::WriteHold> first(std::in_place, cache);
        std::optional<FieldCapabilityCache::WriteHold> second(std::in_place, cache);
        cache->recordPrediction(editorKey, prediction());
        cache->recordPrediction(mailKey, prediction(CapabilityConfidence::low));
        cache->flush();
        QVERIFY(!reopenedStore()->contains(FieldCapabilityCache::storageKey));
        first.reset();
        cache->flush();
        QVERIFY(!reopenedStore()->contains(FieldCapabilityCache::storageKey));
        second.reset();
        cache->flush();
        QCOMPARE(reloaded(), cache->records());
        QCOMPARE(reloaded().size(), 2);
    }

    void aLaterDuplicateWins() {
        storeElements({element(editorKey, prediction(CapabilityConfidence::high)),
                       element(editorKey, prediction(CapabilityConfidence::low))});
        FieldCapabilityCache cache(store);
        QCOMPARE(cache.capability(editorKey), prediction(CapabilityConfidence::low));
    }

    void anAbsentAndAnEmptyRoleAreDifferentKeys() {
        const FieldCapabilityKey withoutRole{QStringLiteral("org.example.editor"), std::nullopt,
                                             std::nullopt};
        const FieldCapabilityKey emptyRole{QStringLiteral("org.example.editor"), QString(""), std::nullopt};
        FieldCapabilityCache cache(store);
        cache.recordPrediction(withoutRole, prediction(CapabilityConfidence::high));
        cache.recordPrediction(emptyRole, prediction(CapabilityConfidence::low));
        cache.flush();

        const FieldCapabilityCache::Records written = reloaded();
        QCOMPARE(written.size(), 2);
        QCOMPARE(written.value(withoutRole).confidence, CapabilityConfidence::high);
        QCOMPARE(written.value(emptyRole).confidence, CapabilityConfidence::low);
    }

    void theStoredFormOfAFirstObservation() {
        FieldCapabilityCache cache(store);
        cache.recordObservation(editorKey, observation(InsertionStrategy::fullTextContains,
                                                       QStringLiteral("AXValue readable · 42 chars")));
        cache.flush();
        const QJsonArray stored =
            QJsonDocument::fromJson(*reopenedStore()->data(FieldCapabilityCache::storageKey)).array();
        QCOMPARE(stored.size(), 1);
        const QJsonObject expected =
            QJsonDocument::fromJson(
                "{\"schemaVersion\":1,\"classifierVersion\":\"1.0\",\"platform\":\"linux\","
                "\"strategy\":\"fullTextContains\",\"confidence\":\"medium\",\"source\":\"observed\","
                "\"reason\":\"AXValue readable · 42 "
                "chars\",\"observedAt\":787000100.25,\"observationSamples\":1}")
                .object();
        QCOMPARE(stored.at(0).toObject().value(QStringLiteral("capability")).toObject(), expected);
        QCOMPARE(stored.at(0).toObject().value(QStringLiteral("key")).toObject(), editorKey.toJson());
    }

    // A field whose application reported an accessible insertion done and left the field as it was: the
    // mark is stored with the record and read back by a fresh cache, a later prediction keeps it, and an
    // observation of an insertion that went in clears it.
    void aDroppedAccessibleInsertionIsKeptUntilOneGoesIn() {
        const QDateTime dropped = CommonKit::ReferenceDate::fromSecondsSinceReference(787000200.5);
        FieldCapabilityCache cache(store);
        cache.recordPrediction(editorKey, prediction());
        cache.recordDroppedAccessibleInsertion(editorKey, dropped);
        cache.flush();
        const QJsonArray stored =
            QJsonDocument::fromJson(*reopenedStore()->data(FieldCapabilityCache::storageKey)).array();
        QCOMPARE(stored.at(0)
                     .toObject()
                     .value(QStringLiteral("capability"))
                     .toObject()
                     .value(QStringLiteral("accessibleInsertionDroppedAt")),
                 QJsonValue(787000200.5));
        FieldCapability expected = prediction();
        expected.accessibleInsertionDroppedAt = dropped;
        QCOMPARE(reloaded().value(editorKey), expected);

        cache.recordPrediction(editorKey, prediction(CapabilityConfidence::low));
        QCOMPARE(cache.capability(editorKey)->accessibleInsertionDroppedAt, std::optional(dropped));
        QCOMPARE(cache.capability(editorKey)->confidence, CapabilityConfidence::low);
        QVERIFY(cache.dropsAccessibleInsertion(editorKey, dropped));

        cache.recordObservation(editorKey,
                                observation(InsertionStrategy::fullTextContains, QStringLiteral("went in")));
        QVERIFY(!cache.dropsAccessibleInsertion(editorKey, dropped));
        cache.flush();
        QVERIFY(!reloaded().value(editorKey).accessibleInsertionDroppedAt);
    }

    // Which later fields of the application go straight to the fallback: any of the same role, whatever
    // its DOM classes, or with `anyRole` any field of it; never a field of another application, or of one
    // that could not be named.
    void whichFieldsADroppedInsertionCovers_data() {
        QTest::addColumn<QString>("recordedBundle");
        QTest::addColumn<FieldCapabilityKey>("asked");
        QTest::addColumn<bool>("sameRole");
        QTest::addColumn<bool>("anyRole");
        const QString editor = editorKey.bundleId;
        const auto key = [](const QString& bundle, const char* role, const char* classes) {
            return FieldCapabilityKey{bundle, QString::fromLatin1(role),
                                      FieldCapabilityKey::signature(QString::fromLatin1(classes))};
        };
        QTest::newRow("the same field") << editor << editorKey << true << true;
        QTest::newRow("the same role with other DOM classes")
            << editor << key(editor, "AXTextArea", "other-classes") << true << true;
        QTest::newRow("another role") << editor << key(editor, "AXTextField", "cm-editor") << false << true;
        QTest::newRow("no role") << editor << FieldCapabilityKey{editor, std::nullopt, std::nullopt} << false
                                 << true;
        QTest::newRow("another application")
            << editor << key(QStringLiteral("org.example.other"), "AXTextArea", "cm-editor") << false
            << false;
        QTest::newRow("an application without a name")
            << QString() << key(QString(), "AXTextArea", "cm-editor") << false << false;
    }
    void whichFieldsADroppedInsertionCovers() {
        QFETCH(QString, recordedBundle);
        QFETCH(FieldCapabilityKey, asked);
        QFETCH(bool, sameRole);
        QFETCH(bool, anyRole);
        FieldCapabilityCache cache(store);
        FieldCapabilityKey recorded = editorKey;
        recorded.bundleId = recordedBundle;
        cache.recordDroppedAccessibleInsertion(recorded, observed);
        QCOMPARE(cache.dropsAccessibleInsertion(asked, observed), sameRole);
        QCOMPARE(cache.dropsAccessibleInsertion(asked, observed, true), anyRole);
    }

    // A drop counts for seven days: from then on the accessible route is tried again, and a new drop
    // counts anew.
    void aDroppedInsertionCountsForSevenDays_data() {
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("drops");
        const qint64 day = 24 * 60 * 60;
        QTest::newRow("just now") << qint64(0) << true;
        QTest::newRow("six days ago") << 6 * day << true;
        QTest::newRow("a second short of seven days") << 7 * day - 1 << true;
        QTest::newRow("seven days ago") << 7 * day << false;
        QTest::newRow("a month ago") << 30 * day << false;
    }
    void aDroppedInsertionCountsForSevenDays() {
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, drops);
        FieldCapabilityCache cache(store);
        cache.recordDroppedAccessibleInsertion(editorKey, observed);
        const QDateTime now = observed.addSecs(ageSeconds);
        QCOMPARE(cache.dropsAccessibleInsertion(editorKey, now), drops);
        QCOMPARE(cache.dropsAccessibleInsertion(editorKey, now, true), drops);

        cache.recordDroppedAccessibleInsertion(editorKey, now);
        QVERIFY(cache.dropsAccessibleInsertion(editorKey, now));
    }

    void recordsFromOtherPlatformsStillRead_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("expected");
        QTest::addRow("macOS") << "macOS" << int(FieldCapability::Platform::macOS);
        QTest::addRow("iOS") << "iOS" << int(FieldCapability::Platform::iOS);
        QTest::addRow("linux") << "linux" << int(FieldCapability::Platform::linux);
    }
    void recordsFromOtherPlatformsStillRead() {
        QFETCH(QString, platform);
        QFETCH(int, expected);
        QJsonObject stored = prediction().toJson();
        stored.insert(QStringLiteral("platform"), platform);
        stored.remove(QStringLiteral("predictedAt"));
        const FieldCapability decoded = FieldCapability::fromJson(stored);
        QCOMPARE(int(decoded.platform), expected);
        QVERIFY(!decoded.predictedAt);
    }

    void aPredictionLeavesOutTheObservationTime() {
        const QJsonObject stored = prediction().toJson();
        QVERIFY(stored.contains(QStringLiteral("predictedAt")));
        QVERIFY(!stored.contains(QStringLiteral("observedAt")));
        QCOMPARE(FieldCapability::fromJson(stored), prediction());
    }

    // What a prediction or an observation makes of the record a key holds.
    void merging_data() {
        QTest::addColumn<std::optional<FieldCapability>>("held");
        QTest::addColumn<bool>("observe");
        QTest::addColumn<FieldCapability>("given");
        QTest::addColumn<FieldCapability>("expected");
        QTest::addColumn<bool>("written");

        const FieldCapability observedOnce = observedRecord(CapabilitySource::observed, 1);
        QTest::addRow("a prediction for a new field is stored as it is")
            << std::optional<FieldCapability>() << false << prediction() << prediction() << true;
        QTest::addRow("a prediction over a prediction replaces it, lower confidence included")
            << std::optional(prediction(CapabilityConfidence::high)) << false
            << prediction(CapabilityConfidence::low) << prediction(CapabilityConfidence::low) << true;
        QTest::addRow("a prediction of the same classifier over an observed record changes nothing")
            << std::optional(observedOnce) << false << prediction() << observedOnce << false;

        FieldCapability newVersion = observedOnce;
        newVersion.classifierVersion = QStringLiteral("2.0");
        newVersion.predictedAt = predicted;
        QTest::addRow("a new classifier's prediction keeps the observed strategy")
            << std::optional(observedOnce) << false
            << prediction(CapabilityConfidence::low, QStringLiteral("2.0")) << newVersion << true;

        FieldCapability merged = observedRecord(CapabilitySource::merged, 1);
        merged.predictedAt = predicted;
        QTest::addRow("a first observation after a prediction merges")
            << std::optional(prediction()) << true << observedRecord(CapabilitySource::observed, 0) << merged
            << true;
        QTest::addRow("a first observation of an unknown field")
            << std::optional<FieldCapability>() << true << observedRecord(CapabilitySource::observed, 0)
            << observedOnce << true;

        FieldCapability third = observedRecord(CapabilitySource::observed, 3);
        third.confidence = CapabilityConfidence::high;
        QTest::addRow("the third observation is sure")
            << std::optional(observedRecord(CapabilitySource::observed, 2)) << true
            << observedRecord(CapabilitySource::observed, 0) << third << true;

        FieldCapability fourth = third;
        fourth.strategy = InsertionStrategy::cursorAnchored;
        fourth.reason = QStringLiteral("AXValue truncated (10/40)");
        fourth.observationSamples = 4;
        FieldCapability switched = fourth;
        switched.observationSamples = 0;
        QTest::addRow("a fourth observation with another strategy switches it and stays sure")
            << std::optional(third) << true << switched << fourth << true;
    }
    void merging() {
        QFETCH(std::optional<FieldCapability>, held);
        QFETCH(bool, observe);
        QFETCH(FieldCapability, given);
        QFETCH(FieldCapability, expected);
        QFETCH(bool, written);
        if (held)
            storeElements({element(editorKey, *held)});
        FieldCapabilityCache cache(store);
        const std::optional<QByteArray> before = store->data(FieldCapabilityCache::storageKey);

        if (observe)
            cache.recordObservation(editorKey, observation(given.strategy, given.reason));
        else
            cache.recordPrediction(editorKey, given);
        cache.flush();

        QCOMPARE(cache.capability(editorKey), expected);
        QCOMPARE(reloaded().value(editorKey), expected);
        QCOMPARE(reopenedStore()->data(FieldCapabilityCache::storageKey) != before, written);
    }
};

ORVO_TEST_MAIN(tst_FieldCapabilityCache)
#include "tst_FieldCapabilityCache.moc"
