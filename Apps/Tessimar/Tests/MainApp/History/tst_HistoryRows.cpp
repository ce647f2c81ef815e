#include "ManualTimeouts.h"
#include "StoreTestSupport.h"

#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QRectF>
#include <QTest>

#include <MainApp/Views/History/HistoryCardRowBorder.h>
#include <MainApp/Views/History/HistoryCardRowChrome.h>
#include <MainApp/Views/History/HistoryListModel.h>
#include <MainApp/Views/History/HistoryRecordDetailSheetViewModel.h>
#include <MainApp/Views/History/HistoryRowViewModel.h>

using namespace OrvoKeyboard;
using namespace std::chrono_literals;

namespace {

using Record = std::shared_ptr<TranscriptionRecord>;

// A record of one kind: "successful with a recording", "failed retryable", "failed not retryable",
// "cancelled", "edit", "failed edit".
Record recordOfKind(const QString& kind) {
    auto record = std::make_shared<TranscriptionRecord>(
        QUuid::createUuid(), QString(), QStringLiteral("Refined."), QStringLiteral("Direct"), std::nullopt,
        12.0, QStringLiteral("dictation"), std::nullopt);
    record->createdAt = QDateTime(QDate(2026, 12, 18), QTime(9, 30), Qt::UTC);
    const bool failed = kind.startsWith(QStringLiteral("failed")) || kind == QStringLiteral("cancelled");
    if (failed)
        record->status =
            kind == QStringLiteral("cancelled") ? QStringLiteral("cancelled") : QStringLiteral("error");
    if (kind != QStringLiteral("failed not retryable")) {
        record->setEncryptedText(QStringLiteral("raw words"));
        record->audioFilename = FieldEncryptor::encrypt(QStringLiteral("take.ogg"));
    }
    if (kind.contains(QStringLiteral("edit")))
        record->recordingMode = QStringLiteral("edit");
    return record;
}

// The actions as a line: "copy feedback play more", a disabled one marked "!", a destructive one "*" and
// a divider "|".
QString line(const QList<HistoryRowAction>& actions) {
    QStringList parts;
    for (const HistoryRowAction& action : actions) {
        if (action.action == QStringLiteral("divider")) {
            parts.append(QStringLiteral("|"));
            continue;
        }
        parts.append(action.action + (action.enabled ? QString() : QStringLiteral("!")) +
                     (action.destructive ? QStringLiteral("*") : QString()));
    }
    return parts.join(QLatin1Char(' '));
}

QString localized(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key));
}

} // namespace

// A history row's text, tone, buttons and menus by record kind with its transient copy state; the day
// cards' positions, outlines and dividers; and the record's detail sheet.
class tst_HistoryRows : public QObject {
    Q_OBJECT

    ManualTimeouts timeouts;
    QStringList copied;

    std::unique_ptr<HistoryRowViewModel> row(Record record) {
        return std::make_unique<HistoryRowViewModel>(
            std::move(record),
            [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
                return timeouts.sleep(duration, std::move(token));
            },
            [this](const QString& text) { copied.append(text); });
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        StoreTestSupport::useTestIdentity(QStringLiteral("historyrows"));
    }
    void init() { copied.clear(); }

    // ---- Rows ----

    void theActionsByRecordKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("hover");
        QTest::addColumn<QString>("more");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<bool>("retryHint");
        QTest::newRow("successful with a recording")
            << "successful with a recording"
            << "copy feedback play more"
            << "viewDetails retryFromRecording | deleteRecording* delete*"
            << "viewDetails play copy feedback retryFromRecording | deleteRecording* delete*"
            << "primary" << false;
        QTest::newRow("failed retryable") << "failed retryable"
                                          << "retry feedback play more"
                                          << "viewDetails | delete*"
                                          << "viewDetails play feedback retry | delete*"
                                          << "orange" << true;
        QTest::newRow("failed not retryable: an empty first slot and a disabled retry entry")
            << "failed not retryable"
            << "feedback more"
            << "viewDetails | delete*"
            << "viewDetails feedback retry! | delete*"
            << "orange" << false;
        QTest::newRow("cancelled") << "cancelled"
                                   << "retry feedback play more"
                                   << "viewDetails | delete*"
                                   << "viewDetails play feedback retry | delete*"
                                   << "secondary" << true;
        QTest::newRow("an edit offers no retry from its recording")
            << "edit"
            << "copy feedback play more"
            << "viewDetails | deleteRecording* delete*"
            << "viewDetails play copy feedback | deleteRecording* delete*"
            << "primary" << false;
        QTest::newRow("a failed edit never offers an enabled retry")
            << "failed edit"
            << "feedback play more"
            << "viewDetails | delete*"
            << "viewDetails play feedback retry! | delete*"
            << "orange" << true;
    }
    void theActionsByRecordKind() {
        QFETCH(QString, kind);
        const auto shown = row(recordOfKind(kind));
        QVERIFY(!shown->shouldShowActionOverlay());
        shown->setHovered(true);
        QVERIFY(shown->shouldShowActionOverlay());
        QCOMPARE(shown->background(), QStringLiteral("hover"));
        QTEST(line(shown->hoverActions()), "hover");
        QTEST(line(shown->moreMenuActions()), "more");
        QTEST(line(shown->contextMenuActions()), "context");
        QTEST(shown->textTone(), "tone");
        QTEST(shown->showsRetryHint(), "retryHint");
    }

    // A running retry and the recording being the player's change what the row shows.
    void retryAndPlaybackStates() {
        const auto shown = row(recordOfKind(QStringLiteral("failed retryable")));
        HistoryRowViewModel::PageState state;
        state.isRetrying = true;
        shown->setPageState(state);
        // The overlay stays while the retry runs, its retry button busy and disabled.
        QVERIFY(shown->shouldShowActionOverlay());
        const HistoryRowAction retry = shown->hoverActions().first();
        QCOMPARE(retry.action, QStringLiteral("retry"));
        QVERIFY(retry.busy && !retry.enabled);
        QCOMPARE(line(shown->contextMenuActions()),
                 QStringLiteral("viewDetails play feedback retry! | delete*"));

        state = {};
        state.isRecordingActive = true;
        state.isRecordingLoading = true;
        shown->setPageState(state);
        QVERIFY(shown->showsPersistentRecordingAction());
        QCOMPARE(shown->background(), QStringLiteral("recording"));
        const QList<HistoryRowAction> persistent = shown->hoverActions();
        QCOMPARE(persistent.size(), 1);
        QVERIFY(persistent.first().busy && !persistent.first().enabled);
        QCOMPARE(persistent.first().tint, QStringLiteral("primary"));
        // The context menu's playback entry stays enabled.
        QVERIFY(shown->contextMenuActions().at(1).enabled);
        shown->setHovered(true);
        QVERIFY(!shown->showsPersistentRecordingAction());
        QCOMPARE(line(shown->hoverActions()), QStringLiteral("retry feedback play! more"));

        state.isRecordingLoading = false;
        state.isRecordingPlaying = true;
        state.isHighlighted = true;
        shown->setPageState(state);
        QCOMPARE(shown->background(), QStringLiteral("highlight"));
        QCOMPARE(shown->playbackName(), localized("history.pauseRecording"));
        QCOMPARE(shown->contextMenuActions().at(1).symbol, QStringLiteral("pause.circle"));
    }

    void theTextIsNormalised_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("carriage-return line feeds with an empty line and a line of spaces between two words")
            << "one\r\n\r\n   \r\ntwo"
            << "one\ntwo";
        QTest::newRow("a lone carriage return") << "one\rtwo"
                                                << "one\ntwo";
        QTest::newRow("tabs and form feeds on a blank line") << "one\n\t\f\v\n\ntwo"
                                                             << "one\ntwo";
        QTest::newRow("one line break stays") << "one\ntwo"
                                              << "one\ntwo";
        QTest::newRow("spaces inside a line stay") << "one  two "
                                                   << "one  two ";
    }
    void theTextIsNormalised() {
        QFETCH(QString, stored);
        auto record = recordOfKind(QStringLiteral("successful with a recording"));
        record->refinedText = stored;
        QTEST(row(record)->text(), "shown");
    }

    // Copying twice within 1.5 s: the confirmation ends with the first copy's wait.
    void theCopyConfirmation() {
        const auto shown = row(recordOfKind(QStringLiteral("successful with a recording")));
        shown->trigger(QStringLiteral("copy"));
        QVERIFY(QTest::qWaitFor([&] { return timeouts.pending().size() == 1; }));
        QVERIFY(shown->isCopied());
        QVERIFY(shown->shouldShowActionOverlay());
        QCOMPARE(shown->hoverActions().first().symbol, QStringLiteral("checkmark"));
        QCOMPARE(shown->hoverActions().first().tint, QStringLiteral("green"));
        shown->trigger(QStringLiteral("copy"));
        QVERIFY(QTest::qWaitFor([&] { return timeouts.pending().size() == 2; }));
        QCOMPARE(copied, (QStringList{"Refined.", "Refined."}));
        QVERIFY(timeouts.fire(HistoryRowViewModel::copiedDuration));
        QVERIFY(QTest::qWaitFor([&] { return !shown->isCopied(); }));
        QVERIFY(!shown->shouldShowActionOverlay());
        QVERIFY(timeouts.fire(HistoryRowViewModel::copiedDuration));
    }

    void otherActionsGoToThePage() {
        const auto shown = row(recordOfKind(QStringLiteral("failed retryable")));
        QStringList requested;
        connect(shown.get(), &HistoryRowViewModel::actionRequested, this,
                [&](const QUuid& id, const QString& action) {
                    QCOMPARE(id, shown->recordId());
                    requested.append(action);
                });
        for (const QString& action : {"retry", "feedback", "play", "viewDetails", "delete"})
            shown->trigger(action);
        QCOMPARE(requested, (QStringList{"retry", "feedback", "play", "viewDetails", "delete"}));
        QVERIFY(copied.isEmpty());
    }

    // ---- Cards ----

    void cardPositions_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("positions");
        QTest::newRow("one record") << 1 << QStringList{"only"};
        QTest::newRow("two records") << 2 << QStringList{"first", "last"};
        QTest::newRow("four records") << 4 << QStringList{"first", "middle", "middle", "last"};
    }
    void cardPositions() {
        QFETCH(int, count);
        QFETCH(QStringList, positions);
        QStringList found;
        for (int index = 0; index < count; ++index)
            found.append(HistoryCardRowPositions::rawValue(HistoryCardRowPositions::of(index, count)));
        QCOMPARE(found, positions);
    }

    // The outline of each position, the divider under it and the corners of its fill.
    void theOutlines_data() {
        QTest::addColumn<QString>("position");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QString>("outline");
        QTest::addColumn<bool>("divider");
        QTest::addColumn<double>("topRadius");
        QTest::addColumn<double>("bottomRadius");
        const QSizeF row(200, 50);
        QTest::newRow("only: a complete rounded outline")
            << "only" << row
            << "M 0.5 14.5 A 14 14 0 0 1 14.5 0.5 L 185.5 0.5 A 14 14 0 0 1 199.5 14.5 L 199.5 35.5 "
               "A 14 14 0 0 1 185.5 49.5 L 14.5 49.5 A 14 14 0 0 1 0.5 35.5 Z"
            << false << 14.0 << 14.0;
        QTest::newRow("first: rounded at the top, open at the bottom")
            << "first" << row
            << "M 0.5 50 L 0.5 14.5 A 14 14 0 0 1 14.5 0.5 L 185.5 0.5 A 14 14 0 0 1 199.5 14.5 L 199.5 50"
            << true << 14.0 << 0.0;
        QTest::newRow("middle: the two sides only")
            << "middle" << row << "M 0.5 0 L 0.5 50 M 199.5 0 L 199.5 50" << true << 0.0 << 0.0;
        QTest::newRow("last: rounded at the bottom, open at the top")
            << "last" << row
            << "M 0.5 0 L 0.5 35.5 A 14 14 0 0 0 14.5 49.5 L 185.5 49.5 A 14 14 0 0 0 199.5 35.5 L 199.5 0"
            << false << 0.0 << 14.0;
        QTest::newRow("a row under 29 points rounds its outline by half its inset height")
            << "only" << QSizeF(200, 20)
            << "M 0.5 10 A 9.5 9.5 0 0 1 10 0.5 L 190 0.5 A 9.5 9.5 0 0 1 199.5 10 L 199.5 10 "
               "A 9.5 9.5 0 0 1 190 19.5 L 10 19.5 A 9.5 9.5 0 0 1 0.5 10 Z"
            << false << 14.0 << 14.0;
        QTest::newRow("a narrow row by half its inset width")
            << "first" << QSizeF(21, 60)
            << "M 0.5 60 L 0.5 10.5 A 10 10 0 0 1 10.5 0.5 L 10.5 0.5 A 10 10 0 0 1 20.5 10.5 L 20.5 60"
            << true << 14.0 << 0.0;
    }
    void theOutlines() {
        QFETCH(QString, position);
        QFETCH(QSizeF, size);
        HistoryCardRowChrome chrome;
        chrome.setProperty("position", position);
        chrome.setWidth(size.width());
        chrome.setHeight(size.height());
        QTEST(chrome.outlinePath(), "outline");
        QTEST(chrome.hasDividerBelow(), "divider");
        QTEST(chrome.topRadius(), "topRadius");
        QTEST(chrome.bottomRadius(), "bottomRadius");
    }

    // The list: a header per day and the day's rows in one card; a row keeps its model while it stays.
    void theDayCards() {
        HistoryListModel list({}, {});
        const QDateTime now(QDate(2026, 12, 18), QTime(12, 0), Qt::LocalTime);
        std::vector<Record> records;
        for (const int hoursAgo : {1, 2, 3, 30, 60}) {
            auto record = recordOfKind(QStringLiteral("successful with a recording"));
            record->createdAt = now.addSecs(-3600 * hoursAgo).toUTC();
            records.push_back(record);
        }
        list.setRecords(records, now.toUTC());
        QStringList shape;
        for (const auto& entry : list.entries())
            shape.append(entry.day
                             ? (entry.isFirstSection ? QStringLiteral("HEADER") : QStringLiteral("header"))
                             : HistoryCardRowPositions::rawValue(entry.position));
        QCOMPARE(shape,
                 (QStringList{"HEADER", "first", "middle", "last", "header", "only", "header", "only"}));
        QCOMPARE(list.entries().first().label,
                 TessimarCore::LocalizedStrings::localized(QStringLiteral("history.dateGroup.today")));
        HistoryRowViewModel* kept = list.row(records[1]->id);
        records.erase(records.begin());
        list.setRecords(records, now.toUTC());
        QCOMPARE(list.row(records[0]->id), kept);
        QCOMPARE(list.entries().at(1).position, HistoryCardRowPosition::first);
        QCOMPARE(list.entries().at(2).position, HistoryCardRowPosition::last);
    }

    // ---- Detail sheet ----

    void theDetailSheet_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("target");
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<bool>("canCopy");
        QTest::addColumn<bool>("playback");
        QTest::newRow("a transcription shows time, application and length")
            << "successful with a recording" << QVariant() << "timestamp app:app duration:timer" << true
            << true;
        QTest::newRow("a translation names its language after the kind")
            << "successful with a recording" << QVariant("French")
            << "timestamp type:globe app:app duration:timer" << true << true;
        QTest::newRow("an edit with a target language shows it apart")
            << "edit" << QVariant("Japanese")
            << "timestamp type:pencil targetLanguage:globe app:app duration:timer" << true << true;
        QTest::newRow("a failed record cannot be copied")
            << "failed not retryable" << QVariant() << "timestamp app:app duration:timer" << false << false;
    }
    void theDetailSheet() {
        QFETCH(QString, kind);
        QFETCH(QVariant, target);
        QFETCH(QString, metadata);
        auto record = recordOfKind(kind);
        record->appName = QStringLiteral("  Editor ");
        if (target.isValid())
            record->targetTranslationLanguage = target.toString();
        HistoryRecordDetailSheetViewModel::Collaborators collaborators;
        collaborators.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return timeouts.sleep(duration, std::move(token));
        };
        collaborators.copyText = [this](const QString& text) { copied.append(text); };
        HistoryRecordDetailSheetViewModel sheet(HistoryRecordDetailContent(*record), collaborators);
        QStringList items;
        for (const HistoryRecordDetailMetadataItem& item : sheet.metadataItems())
            items.append(item.icon ? item.id + QLatin1Char(':') + *item.icon : item.id);
        QCOMPARE(items.join(QLatin1Char(' ')), metadata);
        QTEST(sheet.canCopy(), "canCopy");
        QTEST(sheet.playback() != nullptr, "playback");
        if (sheet.playback()) {
            QCOMPARE(sheet.playback()->filename(), QStringLiteral("take.ogg"));
            QCOMPARE(sheet.playback()->estimatedDuration(), std::optional(12.0));
        }
        QCOMPARE(sheet.title(), localized("history.viewFullOutput"));
    }

    void theSheetsCopyConfirmation() {
        HistoryRecordDetailSheetViewModel::Collaborators collaborators;
        collaborators.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return timeouts.sleep(duration, std::move(token));
        };
        collaborators.copyText = [this](const QString& text) { copied.append(text); };
        HistoryRecordDetailSheetViewModel sheet(
            HistoryRecordDetailContent(*recordOfKind(QStringLiteral("successful with a recording"))),
            collaborators);
        sheet.copyToClipboard();
        sheet.copyToClipboard();
        QCOMPARE(sheet.copyTitle(), localized("action.copied"));
        QVERIFY(QTest::qWaitFor([&] { return timeouts.pending().size() == 2; }));
        QVERIFY(timeouts.fire(HistoryRecordDetailSheetViewModel::copiedDuration));
        QVERIFY(QTest::qWaitFor([&] { return !sheet.isCopied(); }));
        QCOMPARE(sheet.copyTitle(), localized("action.copy"));
        QCOMPARE(copied, (QStringList{"Refined.", "Refined."}));
        QVERIFY(timeouts.fire(HistoryRecordDetailSheetViewModel::copiedDuration));
    }
};

ORVO_TEST_MAIN(tst_HistoryRows)
#include "tst_HistoryRows.moc"
