#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/CorrectionQueueItem.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QTemporaryDir>

#include <Services/EditDetectionHandler.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::CorrectionQueueItem;
using OrvoKeyboard::ModelContext;
using OrvoKeyboard::TranscriptionRecord;
using Outcome = EditDetectionHandler::Outcome;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(EditDetectionEvent)

namespace {

const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);
const QString inserted = QStringLiteral("Please send it to Jon today");

EditDetectionEvent editEvent(const QString& refined, const std::optional<QString>& finalText,
                             const std::optional<QString>& baseline = std::nullopt) {
    EditDetectionEvent event;
    event.refinedText = refined;
    event.finalText = finalText;
    event.baselineFieldContent = baseline;
    event.stopReason = EditStopReason::timeout;
    event.sessionId = QUuid::createUuid();
    return event;
}

// `count` characters of `letter`, the first and every `every`th one after it changed to `other`.
QString spread(int count, QChar letter, int every = 0, QChar other = QLatin1Char('z')) {
    QString text(count, letter);
    for (int i = 0; every > 0 && i < count; i += every)
        text[i] = other;
    return text;
}

} // namespace

// Edit detection against a real store, the switch injected on unless a test says otherwise, on a fixed
// clock.
class tst_EditDetectionHandler : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    std::shared_ptr<OrvoKeyboard::ModelContainer> container;
    QList<std::pair<QString, QVariantMap>> tracked;
    std::shared_ptr<TestSupport::CapturingLog> log;

    EditDetectionHandler handler(bool switchOn = true) {
        return EditDetectionHandler(
            container,
            [this](const QString& name, const QVariantMap& parameters) {
                tracked.append({name, parameters});
            },
            [switchOn] { return switchOn; }, [] { return now; });
    }

    std::shared_ptr<TranscriptionRecord>
    storeRecord(const QString& refined, int ageSeconds = 5,
                const std::optional<QString>& bundle = QStringLiteral("org.gnome.TextEditor")) {
        auto record = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), refined, refined,
                                                            QStringLiteral("Direct"), QStringLiteral("en"),
                                                            2.0, QStringLiteral("dictation"), std::nullopt);
        record->createdAt = now.addSecs(-ageSeconds);
        record->appBundleId = bundle;
        ModelContext writer(container);
        writer.insert(record);
        writer.save();
        return record;
    }
    TranscriptionRecord reread(const QUuid& id) {
        ModelContext reader(container);
        for (const auto& record : reader.fetch<TranscriptionRecord>()) {
            if (record->id == id)
                return *record;
        }
        return {};
    }
    std::vector<std::shared_ptr<CorrectionQueueItem>> queued() {
        ModelContext reader(container);
        return reader.fetch<CorrectionQueueItem>();
    }
    QStringList events(const QString& name) const {
        QStringList reasons;
        for (const auto& [event, parameters] : tracked) {
            if (event == name)
                reasons.append(parameters.value(QStringLiteral("reason")).toString());
        }
        return reasons;
    }

private Q_SLOTS:
    void init() {
        folder = std::make_unique<QTemporaryDir>();
        container = OrvoKeyboard::DatabaseMigrator::openFullContainer(
            folder->filePath(QStringLiteral("personal.sqlite")),
            folder->filePath(QStringLiteral("cache.sqlite")));
        tracked.clear();
        log = TestSupport::CapturingLog::install();
    }
    void cleanup() {
        TestSupport::CapturingLog::uninstall();
        container.reset();
        folder.reset();
    }

    void classification_data() {
        QTest::addColumn<EditDetectionEvent>("event");
        QTest::addColumn<int>("outcome");
        EditDetectionEvent isolated = editEvent(QStringLiteral("Send it"), std::nullopt);
        isolated.isolatedInsertedSpan = QStringLiteral("\u00a0Send it \r\n");
        QTest::addRow("an isolated span equal but for spaces, without a final text")
            << isolated << int(Outcome::notExtracted);
        EditDetectionEvent changed = isolated;
        changed.isolatedInsertedSpan = QStringLiteral("Sent it");
        QTest::addRow("an isolated span that differs") << changed << int(Outcome::extracted);
        QTest::addRow("no final text")
            << editEvent(QStringLiteral("Send it"), std::nullopt) << int(Outcome::failed);
        QTest::addRow("the text still there among other words")
            << editEvent(QStringLiteral("Send it"), QStringLiteral("Hi. Send it now"))
            << int(Outcome::notExtracted);
        QTest::addRow("the field back to its content before")
            << editEvent(QStringLiteral("Send it"), QStringLiteral("Hi.  "), QStringLiteral("Hi. Send it"))
            << int(Outcome::rejected);
        QTest::addRow("a rewritten text")
            << editEvent(QStringLiteral("Send it"), QStringLiteral("Hi. Sent them"),
                         QStringLiteral("Hi. Send it"))
            << int(Outcome::extracted);
        QTest::addRow("an empty inserted text is never found")
            << editEvent(QString(), QStringLiteral("Hi."), QStringLiteral("Hi.")) << int(Outcome::extracted);
        QTest::addRow("a decomposed accent still contains the text")
            << editEvent(QStringLiteral("caf\u00e9"), QStringLiteral("the cafe\u0301 is open"))
            << int(Outcome::notExtracted);
    }
    void classification() {
        QFETCH(EditDetectionEvent, event);
        QTEST(int(EditDetectionHandler::classify(event)), "outcome");
    }

    // Each stop of the pipeline in order, with the reason on the record and its report.
    void pipeline_data() {
        QTest::addColumn<EditDetectionEvent>("event");
        QTest::addColumn<std::optional<QString>>("bundle");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("reported");
        const QString baseline = QStringLiteral("Hi. ") + inserted + QStringLiteral(" Bye.");
        const auto rewritten = [&](const QString& finalText) {
            return editEvent(inserted, finalText, baseline);
        };
        const std::optional<QString> editor = QStringLiteral("org.gnome.TextEditor");
        const QString edited = QStringLiteral("Hi. Please send it to John today Bye.");
        QTest::addRow("a password manager is blocked")
            << rewritten(edited) << std::optional(QStringLiteral("Bitwarden")) << "privacy_bundle_blocked"
            << true;
        QTest::addRow("an unknown program is refused")
            << rewritten(edited) << std::optional<QString>() << "privacy_missing_bundle_id" << true;
        QTest::addRow("no baseline to isolate from")
            << editEvent(inserted, edited) << editor << "missing_isolation_inputs" << false;
        QTest::addRow("the inserted text is not in the baseline")
            << editEvent(inserted, edited, QStringLiteral("Hi. Bye.")) << editor << "span_anchor_missing"
            << true;
        QTest::addRow("the text before changed")
            << rewritten(QStringLiteral("Hello. Please send it to John today Bye.")) << editor
            << "span_prefix_changed" << true;
        QTest::addRow("the text after changed")
            << rewritten(QStringLiteral("Hi. Please send it to John today!")) << editor
            << "span_suffix_changed" << true;
        QTest::addRow("a span far shorter")
            << rewritten(QStringLiteral("Hi. Ok Bye.")) << editor << "filter_span_too_short" << true;
        QTest::addRow("queued") << rewritten(edited) << editor << "" << false;
    }
    void pipeline() {
        QFETCH(EditDetectionEvent, event);
        QFETCH(std::optional<QString>, bundle);
        QFETCH(QString, reason);
        QFETCH(bool, reported);
        const auto record = storeRecord(inserted, 5, bundle);
        handler().handle(event);
        const TranscriptionRecord saved = reread(record->id);
        QCOMPARE(saved.editedTextStatus, std::optional(QStringLiteral("EXTRACTED")));
        QCOMPARE(saved.updatedAt, std::optional(now));
        QCOMPARE(events(QStringLiteral("dictation_edited")).size(), 1);
        if (reason.isEmpty()) {
            QCOMPARE(saved.editedText, std::optional(QStringLiteral("Please send it to John today")));
            QCOMPARE(saved.correctionQueuedAt, std::optional(now));
            QVERIFY(!saved.extractionFilterReason);
            const auto items = queued();
            QCOMPARE(items.size(), std::size_t(1));
            QCOMPARE(items[0]->sourceRecordID, record->id);
            QCOMPARE(items[0]->sessionID, event.sessionId);
            QCOMPARE(items[0]->refinedText, inserted);
            QCOMPARE(items[0]->finalInsertedSpan, QStringLiteral("Please send it to John today"));
            QCOMPARE(items[0]->statusRawValue, QStringLiteral("queued"));
            QCOMPARE(events(QStringLiteral("auto_dictionary_queued")).size(), 1);
            QVERIFY(events(QStringLiteral("auto_dictionary_filtered")).isEmpty());
            return;
        }
        QCOMPARE(saved.extractionFilterReason, std::optional(reason));
        QVERIFY(!saved.editedText);
        QVERIFY(queued().empty());
        QCOMPARE(events(QStringLiteral("auto_dictionary_filtered")),
                 reported ? QStringList{reason} : QStringList());
    }

    void theSwitchOffStopsAtThePrivacyGate() {
        const QString baseline = QStringLiteral("Hi. ") + inserted;
        const auto record = storeRecord(inserted, 5, QStringLiteral("Bitwarden"));
        handler(false).handle(
            editEvent(inserted, QStringLiteral("Hi. Please send it to John today"), baseline));
        const TranscriptionRecord saved = reread(record->id);
        QCOMPARE(saved.editedTextStatus, std::optional(QStringLiteral("EXTRACTED")));
        QCOMPARE(saved.extractionFilterReason, std::optional(QStringLiteral("privacy_user_opted_out")));
        QVERIFY(!saved.editedText);
        QVERIFY(events(QStringLiteral("auto_dictionary_filtered")).isEmpty());
        QVERIFY(queued().empty());
    }

    // The trimmed texts' limits; the inserted text is tested first.
    void lengthLimits_data() {
        QTest::addColumn<QString>("refined");
        QTest::addColumn<QString>("span");
        QTest::addColumn<QString>("reason");
        // Changes every 30 characters keep the context windows touching, so nothing is cut.
        QTest::addRow("513 inserted characters")
            << spread(513, 'a') << spread(513, 'a', 30) << "filter_refined_text_out_of_range";
        QTest::addRow("512 inserted characters pass, their span does not")
            << spread(512, 'a') << spread(512, 'a', 30) << "filter_span_out_of_range";
        QTest::addRow("a span of 257")
            << spread(257, 'a') << spread(257, 'a', 30) << "filter_span_out_of_range";
        QTest::addRow("a span of 256") << spread(256, 'a') << spread(256, 'a', 30) << "";
    }
    void lengthLimits() {
        QFETCH(QString, refined);
        QFETCH(QString, span);
        QFETCH(QString, reason);
        const auto record = storeRecord(refined);
        EditDetectionEvent event = editEvent(refined, span);
        event.isolatedInsertedSpan = span;
        handler().handle(event);
        const TranscriptionRecord saved = reread(record->id);
        if (reason.isEmpty()) {
            QVERIFY(!saved.extractionFilterReason);
            QCOMPARE(queued().size(), std::size_t(1));
        } else {
            QCOMPARE(saved.extractionFilterReason, std::optional(reason));
        }
    }

    void duplicates_data() {
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("duplicate");
        QTest::addRow("queued 299 s before") << 299 << true;
        QTest::addRow("queued 301 s before") << 301 << false;
    }
    void duplicates() {
        QFETCH(int, age);
        QFETCH(bool, duplicate);
        {
            auto item = std::make_shared<CorrectionQueueItem>();
            item->id = QUuid::createUuid();
            item->sourceRecordID = QUuid::createUuid();
            item->sessionID = QUuid::createUuid();
            item->refinedText = inserted;
            item->finalInsertedSpan = QStringLiteral("Please send it to John today");
            item->capturedAt = now.addSecs(-age);
            item->statusRawValue = QStringLiteral("sent");
            ModelContext writer(container);
            writer.insert(item);
            writer.save();
        }
        const auto record = storeRecord(inserted);
        EditDetectionEvent event = editEvent(inserted, std::nullopt);
        event.isolatedInsertedSpan = QStringLiteral("Please send it to John today");
        handler().handle(event);
        QCOMPARE(reread(record->id).extractionFilterReason,
                 duplicate ? std::optional(QStringLiteral("filter_recent_duplicate")) : std::nullopt);
        QCOMPARE(queued().size(), std::size_t(duplicate ? 1 : 2));
    }

    void thePendingRecord_data() {
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("found");
        QTest::addRow("made 60 s before") << 60 << true;
        QTest::addRow("made 61 s before") << 61 << false;
    }
    void thePendingRecord() {
        QFETCH(int, age);
        QFETCH(bool, found);
        const auto record = storeRecord(inserted, age);
        handler().handle(editEvent(inserted, QStringLiteral("x ") + inserted));
        QCOMPARE(reread(record->id).editedTextStatus,
                 found ? std::optional(QStringLiteral("NOT_EXTRACTED")) : std::nullopt);
        QCOMPARE(log->countContaining(QStringLiteral("matched=1")), found ? 1 : 0);
    }

    // The newer of two pending records first; once it holds a verdict, the older one.
    void theNewerPendingRecordFirst() {
        const auto older = storeRecord(inserted, 30);
        const auto newer = storeRecord(inserted, 10);
        handler().handle(editEvent(inserted, inserted));
        QCOMPARE(reread(newer->id).editedTextStatus, std::optional(QStringLiteral("NOT_EXTRACTED")));
        QVERIFY(!reread(older->id).editedTextStatus);
        handler().handle(editEvent(inserted, inserted));
        QCOMPARE(reread(older->id).editedTextStatus, std::optional(QStringLiteral("NOT_EXTRACTED")));
    }

    void aFailedWindowLeavesTheRecord() {
        const auto record = storeRecord(inserted);
        handler().handle(editEvent(inserted, std::nullopt));
        QVERIFY(!reread(record->id).editedTextStatus);
        QCOMPARE(tracked.size(), 1);
        QVERIFY(!tracked[0].second.contains(QStringLiteral("edited_length")));
        QCOMPARE(tracked[0].second.value(QStringLiteral("status")).toString(), QStringLiteral("FAILED"));
        QVERIFY(log->countContaining(QStringLiteral("HANDLED outcome=FAILED reason=timeout matched=1")) == 1);
    }

    void anEmptyInsertionHasARatioOfOne() {
        handler().handle(editEvent(QString(), QStringLiteral("abc")));
        QCOMPARE(tracked[0].second.value(QStringLiteral("length_ratio")).toDouble(), 1.0);
        QCOMPARE(tracked[0].second.value(QStringLiteral("any_change")).toBool(), true);
    }

    void aNamedRecordThatIsGoneIsNotLookedFor() {
        const auto record = storeRecord(inserted);
        EditDetectionEvent event = editEvent(inserted, inserted);
        event.recordID = QUuid::createUuid();
        handler().handle(event);
        QVERIFY(!reread(record->id).editedTextStatus);
    }

    // Another writer saves the record after the handler read it and before its verdict is saved: on the
    // handler's first clock reading after the read (a pending record's search reads the clock once
    // before). The verdict starts over on the record as stored, so a recording attached meanwhile stays
    // and the verdict is written; a pending record that another verdict took meanwhile keeps that one.
    void aRecordSavedMeanwhile_data() {
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("anotherVerdict");
        QTest::addRow("the named record's recording attached") << true << false;
        QTest::addRow("the pending record's recording attached") << false << false;
        QTest::addRow("another verdict on the pending record") << false << true;
    }
    void aRecordSavedMeanwhile() {
        QFETCH(bool, named);
        QFETCH(bool, anotherVerdict);
        const auto record = storeRecord(inserted);
        int readings = 0;
        const EditDetectionHandler meanwhile(
            container, {}, [] { return true; },
            [&] {
                if (++readings == (named ? 1 : 2)) {
                    ModelContext other(container);
                    const auto found = other.fetch<TranscriptionRecord>().front();
                    if (anotherVerdict)
                        found->editedTextStatus = QStringLiteral("REJECTED");
                    else
                        found->audioFilename = QStringLiteral("late.ogg");
                    other.save();
                }
                return now;
            });
        EditDetectionEvent event = editEvent(inserted, QStringLiteral("x ") + inserted);
        if (named)
            event.recordID = record->id;
        meanwhile.handle(event);
        const TranscriptionRecord stored = reread(record->id);
        QCOMPARE(stored.editedTextStatus, std::optional(anotherVerdict ? QStringLiteral("REJECTED")
                                                                       : QStringLiteral("NOT_EXTRACTED")));
        if (!anotherVerdict) {
            QCOMPARE(stored.audioFilename, std::optional(QStringLiteral("late.ogg")));
            QCOMPARE(stored.updatedAt, std::optional(now));
        }
        QCOMPARE(log->countContaining(QStringLiteral("EditDetection: save failed")), 0);
    }
};

ORVO_TEST_MAIN(tst_EditDetectionHandler)
#include "tst_EditDetectionHandler.moc"
