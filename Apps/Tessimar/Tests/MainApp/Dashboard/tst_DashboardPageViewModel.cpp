#include "Dashboard/DashboardFixture.h"

#include <CommonKit/UuidText.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Persistence/ModelContext.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace OrvoKeyboard;
using namespace std::chrono_literals;
using TessimarCore::KeyboardShortcut;
using TessimarCore::ShortcutConfiguration;

namespace {

enum class Trigger { activation, newestRecord, retryCompleted, minute };

// A load was started since `before` was taken.
bool isNew(const std::optional<CommonKit::TaskHandle>& before,
           const std::optional<CommonKit::TaskHandle>& after) {
    return after && (!before || !(*before == *after));
}

std::optional<QUuid> idOf(const std::shared_ptr<TranscriptionRecord>& record) {
    return record ? std::optional(record->id) : std::nullopt;
}

// What a writer changes of a stored record.
using RecordChange = std::function<void(TranscriptionRecord&)>;

std::shared_ptr<TranscriptionRecord> storedRecord(ModelContext& context, const QUuid& id) {
    const auto records = context.fetch<TranscriptionRecord>(
        {.predicate = Predicate::equal(QStringLiteral("id"), QVariant::fromValue(id)), .fetchLimit = 1});
    return records.empty() ? nullptr : records.front();
}

} // namespace

Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(RecordChange)

// The dashboard's page model over a real store, the statistics service and the sidebar state: the day it
// keeps within bounds, the triggers that reload the chart and the voice-rest check, the shortcut reload
// command, and the reminder's dismissal, on a clock and a minute the test controls.
class tst_DashboardPageViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<DashboardFixture> world;

private Q_SLOTS:
    void init() {
        world = std::make_unique<DashboardFixture>(QStringLiteral("dashboardpage"));
        QVERIFY(world->listening);
    }
    void cleanup() { world.reset(); }

    void clamping_data() {
        QTest::addColumn<std::optional<qint64>>("earliestDaysAgo");
        QTest::addColumn<QDateTime>("chosen");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime now = DashboardFixture::startTime;
        const QDateTime today(now.date(), QTime(0, 0), Qt::UTC);
        QTest::addRow("forward from yesterday 14:32 lands on today at 00:00")
            << std::optional<qint64>(10) << QDateTime(now.date().addDays(-1), QTime(14, 32), Qt::UTC) << 1
            << today;
        QTest::addRow("an earliest record in the future never moves the day past today")
            << std::optional<qint64>(-1) << QDateTime(now.date().addDays(-1), QTime(14, 32), Qt::UTC) << 1
            << today;
        QTest::addRow("back from the earliest day lands on its start")
            << std::optional<qint64>(3) << QDateTime(now.date().addDays(-3), QTime(18, 0), Qt::UTC) << -1
            << QDateTime(now.date().addDays(-3), QTime(0, 0), Qt::UTC);
        QTest::addRow("back within the bounds keeps the time of day")
            << std::optional<qint64>(10) << QDateTime(now.date().addDays(-3), QTime(18, 0), Qt::UTC) << -1
            << QDateTime(now.date().addDays(-4), QTime(18, 0), Qt::UTC);
        QTest::addRow("without any dictation a step back stays on today")
            << std::optional<qint64>() << now << -1 << today;
    }
    void clamping() {
        QFETCH(std::optional<qint64>, earliestDaysAgo);
        QFETCH(QDateTime, chosen);
        QFETCH(int, offset);
        QFETCH(QDateTime, expected);
        if (earliestDaysAgo)
            world->save(*earliestDaysAgo * 86400, 30);
        world->start();
        world->tabState.setDashboardChartDate(chosen);
        auto page = world->page();
        QCOMPARE(world->source().earliestRecordDate().has_value(), earliestDaysAgo.has_value());
        const auto before = world->source().chartTask();
        page->stepDay(offset);
        QCOMPARE(world->tabState.dashboardChartDate(), expected);
        QVERIFY(isNew(before, world->source().chartTask()));
        world->settleLoads();
        QVERIFY(world->source().hasLoadedChart());
    }

    void triggers_data() {
        QTest::addColumn<Trigger>("trigger");
        QTest::addColumn<bool>("isActive");
        QTest::addColumn<bool>("showsToday");
        QTest::addColumn<bool>("reloadsChart");
        QTest::addColumn<bool>("checksVoiceRest");
        QTest::addColumn<bool>("takesTheNewestRecord");
        const struct {
            Trigger trigger;
            const char* name;
            bool chartOnPastDays;
            bool takesRecord;
        } triggers[] = {{Trigger::activation, "becoming active", true, true},
                        {Trigger::newestRecord, "a new newest record", false, true},
                        {Trigger::retryCompleted, "a finished retry", true, false},
                        {Trigger::minute, "the minute's tick", false, false}};
        for (const auto& row : triggers)
            for (const bool active : {true, false})
                for (const bool today : {true, false}) {
                    const bool runs = active;
                    QTest::addRow("%s, %s, on %s", row.name, active ? "active" : "inactive",
                                  today ? "today" : "a past day")
                        << row.trigger << active << today << (runs && (today || row.chartOnPastDays)) << runs
                        << (runs && row.takesRecord);
                }
    }
    void triggers() {
        QFETCH(Trigger, trigger);
        QFETCH(bool, isActive);
        QFETCH(bool, showsToday);
        QFETCH(bool, reloadsChart);
        QFETCH(bool, checksVoiceRest);
        QFETCH(bool, takesTheNewestRecord);
        world->save(6 * 86400, 30);
        world->start();
        if (!showsToday)
            world->tabState.setDashboardChartDate(world->now.addDays(-2));
        // The page ran its start-up once, then is as the row says; "becoming active" starts it inactive.
        auto page = world->page(trigger != Trigger::activation);
        if (trigger != Trigger::activation)
            page->setActive(isActive);
        const auto shownRecord = page->feedback()->record();
        const auto chartBefore = world->source().chartTask();
        const auto restBefore = world->source().voiceRestTask();
        const auto newest = trigger == Trigger::newestRecord ? world->save(60, 20) : nullptr;
        switch (trigger) {
        case Trigger::activation:
            page->setActive(isActive);
            if (page->startUpTask())
                TestSupport::await(page->startUpTask()->finished());
            break;
        case Trigger::newestRecord:
            QCOMPARE(world->stats.service->latestRecord()->id, newest->id);
            break;
        case Trigger::retryCompleted:
            world->notifications.post(AppConfig::historyRetryCompletedNotification(), std::nullopt,
                                      {{QStringLiteral("recordID"), QUuid::createUuid().toString()}});
            break;
        case Trigger::minute:
            QVERIFY(world->timeouts.fire(DashboardPageViewModel::refreshInterval));
            // The next minute is already awaited.
            QTRY_COMPARE(world->timeouts.pending(), QList{DashboardPageViewModel::refreshInterval});
            break;
        }
        QCOMPARE(isNew(chartBefore, world->source().chartTask()), reloadsChart);
        QCOMPARE(isNew(restBefore, world->source().voiceRestTask()), checksVoiceRest);
        // The card holds the record as stored: the same record, not always the same copy.
        const auto expectedRecord = takesTheNewestRecord ? world->stats.service->latestRecord() : shownRecord;
        QCOMPARE(idOf(page->feedback()->record()), idOf(expectedRecord));
        world->settleLoads();
    }

    // The card stays on the record it was given until its next trigger and shows what the store holds of
    // that record now, as History does: a refinement the helper wrote after the card showed the raw text
    // (from its own connection, told by its notice), an edit saved in this program, a retry; its copy and
    // its full output show the same, and the feedback the user began stays. A record the helper saved
    // after it waits for the newest-record trigger. While the window is closed the card hears nothing and
    // shows the record as stored when it opens again.
    void theCardShowsItsRecordAsStored_data() {
        QTest::addColumn<RecordChange>("change");
        QTest::addColumn<bool>("byTheHelper");
        // The helper's notice as the program reposts it: a late refinement's names no record.
        QTest::addColumn<bool>("noticeNamesTheRecord");
        QTest::addColumn<bool>("whileClosed");
        QTest::addColumn<QString>("shown");
        const QString refined = QStringLiteral("Trial 109: the quick brown fox.");
        const RecordChange refine = [refined](TranscriptionRecord& record) { record.refinedText = refined; };
        QTest::addRow("a late refinement the helper wrote") << refine << true << false << false << refined;
        QTest::addRow("a late refinement written while the window was closed")
            << refine << true << false << true << refined;
        QTest::addRow("an edit saved in this program") << RecordChange([](TranscriptionRecord& record) {
            record.editedText = QStringLiteral("Trial 109: the quick red fox.");
        }) << false << false << false << "Trial 109: the quick red fox.";
        QTest::addRow("a retry the helper saved") << RecordChange([](TranscriptionRecord& record) {
            record.setEncryptedText(QStringLiteral("trial 110 the slow brown fox"));
            record.refinedText = QStringLiteral("Trial 110: the slow brown fox.");
        }) << true << true << false << "Trial 110: the slow brown fox.";
    }
    void theCardShowsItsRecordAsStored() {
        QFETCH(RecordChange, change);
        QFETCH(bool, byTheHelper);
        QFETCH(bool, noticeNamesTheRecord);
        QFETCH(bool, whileClosed);
        QFETCH(QString, shown);
        const QString rawText = QStringLiteral("trial 109 the quick brown fox");
        auto raw = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), rawText, std::nullopt,
                                                         QStringLiteral("Direct"), std::nullopt, 4.0,
                                                         QStringLiteral("dictation"), std::nullopt);
        raw->createdAt = world->now.addSecs(-30);
        raw->wordCount = 6;
        world->stats.save({raw});
        world->start();
        auto page = world->page();
        FeedbackCardViewModel& card = *page->feedback();
        QCOMPARE(card.record()->id, raw->id);
        QCOMPARE(card.previewText(), rawText);
        card.startFeedback();
        card.setFeedbackText(QStringLiteral("It missed the colon"));
        if (whileClosed)
            page->setActive(false);

        // The helper writes through a connection of its own, as from its process; this program through
        // another context on the window's store.
        const std::shared_ptr<ModelContainer> container =
            byTheHelper ? DatabaseMigrator::openFullContainer(world->stats.folder + "/personal.sqlite",
                                                              world->stats.folder + "/cache.sqlite")
                        : world->stats.container;
        std::shared_ptr<TranscriptionRecord> newer;
        {
            ModelContext writer(container);
            const auto stored = storedRecord(writer, raw->id);
            QVERIFY(stored);
            change(*stored);
            if (byTheHelper) {
                newer = world->stats.record(3);
                newer->createdAt = world->now;
                writer.insert(newer);
            }
            writer.save();
        }
        if (byTheHelper)
            world->notifications.post(
                AppConfig::historyChangedNotification(), std::nullopt,
                noticeNamesTheRecord ? QVariantMap{{QStringLiteral("recordID"), CommonKit::uuidText(raw->id)}}
                                     : QVariantMap{});
        if (whileClosed) {
            QTest::qWait(50);
            QCOMPARE(card.previewText(), rawText);
            page->setActive(true);
            world->settle(*page);
        }
        QTRY_COMPARE(card.previewText(), shown);
        QCOMPARE(card.record()->id, raw->id);
        QCOMPARE(card.cardState(), FeedbackCardViewModel::CardState::feedback);
        QCOMPARE(card.feedbackText(), QStringLiteral("It missed the colon"));
        card.copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), shown);
        card.viewFullOutput();
        QVERIFY(card.detailSheet());
        QCOMPARE(card.detailSheet()->text(), shown);
        card.closeDetail();

        // The newest-record trigger then moves the card on.
        if (newer) {
            world->stats.service->refreshRecords();
            QCOMPARE(card.record()->id, newer->id);
        }
    }

    // A retry completing while a past day is shown reloads that day, not today.
    void aFinishedRetryReloadsThePastDayShown() {
        world->save(2 * 86400 - 3600, 30, 7);
        world->start();
        world->tabState.setDashboardChartDate(world->now.addDays(-2));
        auto page = world->page();
        QCOMPARE(world->source().totalWords(), qint64(7));
        world->save(2 * 86400 - 1800, 40, 5);
        world->notifications.post(AppConfig::historyRetryCompletedNotification());
        world->settleLoads();
        QCOMPARE(world->source().totalWords(), qint64(12));
        QCOMPARE(world->source().totalSeconds(), qint64(70));
    }

    void headerKeys_data() {
        QTest::addColumn<QList<KeyboardShortcut>>("primary");
        QTest::addColumn<QStringList>("keys");
        const QString space = TessimarCore::LocalizedStrings::localized(QStringLiteral("key.space"));
        QTest::addRow("the default primary shortcut")
            << ShortcutConfiguration::defaultConfiguration().primaryModifiers << QStringList{"Right Ctrl"};
        QTest::addRow("an empty primary list shows the Fn caps")
            << QList<KeyboardShortcut>{} << QStringList{"Right Ctrl"};
        QTest::addRow("the space bar shows as its text")
            << QList<KeyboardShortcut>{KeyboardShortcut::fnSpace(), KeyboardShortcut::fn()}
            << QStringList{"Right Ctrl", space};
    }
    void headerKeys() {
        QFETCH(QList<KeyboardShortcut>, primary);
        QFETCH(QStringList, keys);
        ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
        configuration.primaryModifiers = primary;
        world->saveShortcuts(configuration);
        world->start();
        auto page = world->page();
        QCOMPARE(page->headerShortcutKeys(), keys);
    }

    // Only the reload command, as the channel's object, reads the configuration again; it works while the
    // page is inactive, for the header and the hints card alike.
    void theShortcutReloadCommand_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("object");
        QTest::addColumn<bool>("reloads");
        const QString command = AppConfig::commandNotification();
        QTest::addRow("the reload command")
            << command << std::optional<QString>("reloadShortcutConfiguration") << true;
        QTest::addRow("another command") << command << std::optional<QString>("reloadFeatureFlags") << false;
        QTest::addRow("a command without an object") << command << std::optional<QString>() << false;
        QTest::addRow("the reload text on another notification")
            << AppConfig::statsChangedNotification() << std::optional<QString>("reloadShortcutConfiguration")
            << false;
    }
    void theShortcutReloadCommand() {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, object);
        QFETCH(bool, reloads);
        world->start();
        auto page = world->page();
        page->setActive(false);
        const QStringList before = page->headerShortcutKeys();
        const QVariantList hintsBefore = page->hints()->property("items").toList();
        ShortcutConfiguration changed = ShortcutConfiguration::defaultConfiguration();
        changed.primaryModifiers = {KeyboardShortcut::fnSpace()};
        changed.translationEnabled = false;
        world->saveShortcuts(changed);
        QSignalSpy header(page.get(), &DashboardPageViewModel::headerShortcutKeysChanged);
        QSignalSpy hints(page->hints(), &ShortcutsHintCardViewModel::itemsChanged);
        QVERIFY(world->postAsHelper(name, object));
        QCOMPARE(header.size(), reloads ? 1 : 0);
        QCOMPARE(hints.size(), reloads ? 1 : 0);
        QCOMPARE(page->headerShortcutKeys() != before, reloads);
        QCOMPARE(page->hints()->property("items").toList().size(), reloads ? 3 : hintsBefore.size());
    }

    // A dismissal hides the reminder at once and for 30 minutes, across a restart of the page; the first
    // minute after them shows it again while the speaking goes on.
    void dismissingTheReminder() {
        for (int i = 0; i < 4; ++i)
            world->save(1, 599);
        world->start();
        auto page = world->page();
        QVERIFY(page->showsVoiceRest());
        QSignalSpy shown(page.get(), &DashboardPageViewModel::showsVoiceRestChanged);
        page->dismissVoiceRest();
        QVERIFY(!page->showsVoiceRest());
        QCOMPARE(shown.size(), 1);
        QCOMPARE(world->stats.standard->doubleValue(DashboardPageViewModel::voiceRestDismissedAtKey),
                 double(world->now.toSecsSinceEpoch()));

        page.reset();
        world->now = world->now.addSecs(29 * 60);
        page = world->page();
        QVERIFY(!page->showsVoiceRest());
        QVERIFY(!world->source().voiceRestTask());

        world->now = world->now.addSecs(60);
        QVERIFY(world->timeouts.fire(DashboardPageViewModel::refreshInterval));
        QTRY_VERIFY(world->source().voiceRestTask());
        world->settleLoads();
        QVERIFY(page->showsVoiceRest());
    }

    // The minute's wait ends with the page: nothing is left waiting.
    void theMinuteStopsWithThePage() {
        world->start();
        auto page = world->page();
        QCOMPARE(world->timeouts.pending(), QList{DashboardPageViewModel::refreshInterval});
        page.reset();
        QTRY_VERIFY(world->timeouts.pending().isEmpty());
    }

    // Without the window's sidebar state the page keeps a day and data of its own; once the window's state
    // is gone (another account signed in) the page's reloads and steps do nothing.
    void aPageOutlivingTheWindowsStateDoesNothing() {
        world->save(3 * 86400, 30);
        world->start();
        auto own = world->collaborators();
        own.tabState = nullptr;
        DashboardPageViewModel alone(std::move(own));
        TestSupport::await(alone.startUpTask()->finished());
        TestSupport::await(alone.chartDataSource()->chartTask()->finished());
        QVERIFY(alone.chartDataSource()->canGoBack());
        alone.stepDay(-1);
        QCOMPARE(alone.selectedChartDate(), world->now.addDays(-1));
        QCOMPARE(world->tabState.dashboardChartDate(), world->now);

        auto collaborators = world->collaborators();
        auto tabState = std::make_unique<LinuxSidebarTabState>(world->now);
        collaborators.tabState = tabState.get();
        DashboardPageViewModel page(std::move(collaborators));
        TestSupport::await(page.startUpTask()->finished());
        TestSupport::await(page.chartDataSource()->chartTask()->finished());
        tabState.reset();
        QVERIFY(!page.chartDataSource());
        page.stepDay(-1);
        page.dismissVoiceRest();
        world->notifications.post(AppConfig::historyRetryCompletedNotification());
        QVERIFY(world->timeouts.fire(DashboardPageViewModel::refreshInterval));
        QVERIFY(!page.showsVoiceRest());
        QVERIFY(!page.selectedChartDate().isValid());
    }
};

ORVO_TEST_MAIN(tst_DashboardPageViewModel)
#include "tst_DashboardPageViewModel.moc"
