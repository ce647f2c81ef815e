#include "AccessibleReading.h"
#include "History/HistoryFixture.h"

#include <CommonKit/Completion.h>
#include <CommonUI/CommonUI.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Audio/HistoryAudioFilePreparer.h>
#include <TestSupport/Await.h>
#include <TestSupport/OwnAccessibleTree.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/TestServices.h>

#include <QApplication>
#include <QCursor>
#include <QQuickItem>
#include <QQuickView>

#include <MainApp/Views/MainAppViews.h>

using namespace OrvoKeyboard;
using namespace std::chrono_literals;
using TessimarCore::HistoryAudioPlaybackController;
using TessimarCore::PlaybackState;
using Answer = HistoryWorld::Answer;

namespace {

TestSupport::PrivateXDisplay* display = nullptr;

QString localized(const char* key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key), arguments);
}

using TestSupport::findItems;
using TestSupport::isShown;

// Every item named `name` in the window, popups included.
QList<QQuickItem*> all(TestSupport::PageHarness& page, const QString& name) {
    return findItems(page.window().contentItem(), name);
}
// The first of them a user sees, else the first.
QQuickItem* one(TestSupport::PageHarness& page, const QString& name) {
    const auto found = all(page, name);
    for (QQuickItem* item : found)
        if (isShown(item))
            return item;
    return found.isEmpty() ? nullptr : found.first();
}
QString textOf(TestSupport::PageHarness& page, const QString& name) {
    QQuickItem* item = one(page, name);
    return item ? item->property("text").toString() : QString();
}

// The player's own preparation, once `gate` opened.
QCoro::Task<std::shared_ptr<TessimarCore::PreparedHistoryAudioFile>>
preparedAfter(std::shared_ptr<CommonKit::Completion<bool>> gate,
              decltype(HistoryAudioPlaybackController::Dependencies::prepare) prepare, QString path,
              QString filename, CommonKit::CancellationToken token) {
    co_await CommonKit::Completion<bool>::Awaiter(gate);
    co_return co_await prepare(std::move(path), std::move(filename), std::move(token));
}

} // namespace

// The history page and its parts under the page harness on the test program's own display, in each state
// a user meets, light and dark: the page's four contents, rows of every kind hovered, retrying and playing,
// the day cards, the detail sheet, the feedback form, the retention card and its alert, the five
// confirmations, the toasts and the playback control idle, loading, playing and failed. Any QML warning
// fails the test.
class tst_HistoryView : public QObject {
    Q_OBJECT

    std::unique_ptr<HistoryProgramParts> program;
    std::unique_ptr<HistoryWorld> world;

    std::unique_ptr<TestSupport::PageHarness> show(const QString& page, const QString& property,
                                                   QObject* model, QSize size = QSize(900, 700)) {
        auto harness = std::make_unique<TestSupport::PageHarness>(
            MainAppViews::page(page), QVariantMap{{property, QVariant::fromValue(model)}}, size);
        if (!harness->show())
            return nullptr;
        // The window hears that the pointer left, and the pointer rests in a corner over no row, so that
        // where the last test left it hovers nothing here.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&harness->window(), &leave);
        QTest::mouseMove(&harness->window(), QPoint(1, size.height() - 1));
        return harness;
    }
    std::unique_ptr<TestSupport::PageHarness> showPage() {
        return show(QStringLiteral("History/HistoryView.qml"), QStringLiteral("viewModel"),
                    world->page.get());
    }
    // Lets animations (toasts, popups, the highlight) finish before a screenshot.
    static void settle() { QTest::qWait(400); }

    // A day's worth of records of every kind, and two earlier days.
    std::vector<std::shared_ptr<TranscriptionRecord>> records() {
        auto successful =
            world->record(QStringLiteral("Please send the quarterly report to Anna before Friday."), 5,
                          QStringLiteral("report.wav"));
        auto failedRetryable = world->record(QStringLiteral("ignored"), 20, QStringLiteral("failed.wav"));
        failedRetryable->status = QStringLiteral("error");
        failedRetryable->setEncryptedText(QStringLiteral("raw words kept"));
        auto failedForGood = world->record(QStringLiteral("ignored"), 40);
        failedForGood->status = QStringLiteral("error");
        failedForGood->text.clear();
        auto cancelled = world->record(QStringLiteral("ignored"), 60);
        cancelled->status = QStringLiteral("cancelled");
        cancelled->setEncryptedText(QStringLiteral("half a sentence"));
        auto edit = world->record(QStringLiteral("Rewritten: the meeting moves to Thursday at ten."), 80,
                                  QStringLiteral("edit.wav"));
        edit->recordingMode = QStringLiteral("edit");
        auto lines = world->record(
            QStringLiteral("First line\r\n\r\n  \r\nSecond line\nThird line\nFourth line"), 24 * 60 + 30);
        auto older = world->record(QStringLiteral("Two days ago, one record alone in its card."), 50 * 60);
        auto older2 =
            world->record(QStringLiteral("Yesterday's second record closes its card."), 24 * 60 + 60);
        return {successful, failedRetryable, failedForGood, cancelled, edit, lines, older2, older};
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        CommonUI::registerQmlModule();
        MainAppViews::initialiseResources();
        program = std::make_unique<HistoryProgramParts>(QStringLiteral("historyview"));
        QVERIFY(program->isReady());
    }
    void init() {
        world = std::make_unique<HistoryWorld>(program->channels, program->server);
        world->now = QDateTime::currentDateTimeUtc();
    }
    void cleanup() {
        world.reset();
        QTest::qWait(20);
    }
    void cleanupTestCase() { program.reset(); }

    // The page's four contents.
    void pageStates_data() {
        QTest::addColumn<bool>("withRecords");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("holdTheQuery");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("screenshot");
        QTest::newRow("loading") << false << "" << true << "historyLoading"
                                 << "History-loading";
        QTest::newRow("empty") << false << "" << false << "historyEmpty"
                               << "History-empty";
        QTest::newRow("no results") << true << "  zebra " << false << "noResultsState"
                                    << "History-no-results";
        QTest::newRow("the day cards") << true << "" << false << "historyList"
                                       << "History-list";
    }
    void pageStates() {
        QFETCH(bool, withRecords);
        QFETCH(QString, search);
        QFETCH(bool, holdTheQuery);
        QFETCH(QString, content);
        QFETCH(QString, screenshot);
        if (withRecords)
            world->save(records());
        world->tabState.setHistorySearchText(search);
        if (holdTheQuery) {
            world->queryGate = std::make_shared<CommonKit::Completion<bool>>();
            world->page = std::make_unique<HistoryViewModel>(world->collaborators(), true);
        } else {
            const qsizetype before = world->loadsFinished;
            world->page = std::make_unique<HistoryViewModel>(world->collaborators(), true);
            QVERIFY(world->loadedSince(before));
            if (!search.trimmed().isEmpty())
                QVERIFY(QTest::qWaitFor([&] { return world->dataSource->query() == search.trimmed(); }));
        }
        auto view = showPage();
        QVERIFY(view);
        QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, content)); }));
        QVERIFY(isShown(one(*view, QStringLiteral("historySearchField"))));
        QVERIFY(isShown(one(*view, QStringLiteral("historyMoreButton"))));
        if (content != QStringLiteral("noResultsState"))
            QVERIFY(isShown(one(*view, QStringLiteral("historySettingsCard"))));
        else
            QCOMPARE(textOf(*view, QStringLiteral("noResultsText")),
                     localized("history.noResults %@", {search}));
        if (content == QStringLiteral("historyList")) {
            QVERIFY(QTest::qWaitFor([&] { return all(*view, QStringLiteral("historyRow")).size() >= 6; }));
            QStringList headers;
            for (QQuickItem* header : all(*view, QStringLiteral("sectionHeader")))
                if (isShown(header))
                    headers.append(header->property("text").toString());
            QCOMPARE(headers.first(), localized("history.dateGroup.today"));
            QCOMPARE(all(*view, QStringLiteral("cardOutline")).size(),
                     all(*view, QStringLiteral("historyRow")).size());
        }
        settle();
        QVERIFY(view->capture(screenshot));
        if (holdTheQuery) {
            world->queryGate->resolve(true);
            QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, QStringLiteral("historyEmpty"))); }));
        }
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // A row of each kind under the pointer, a retrying row, a playing row and a highlighted one.
    void rowStates_data() {
        QTest::addColumn<int>("index"); // into records()
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<QString>("screenshot");
        QTest::newRow("successful hovered") << 0 << "hovered"
                                            << "hoverActions"
                                            << "History-row-successful-hovered";
        QTest::newRow("failed retryable hovered") << 1 << "hovered"
                                                  << "hoverActions"
                                                  << "History-row-failed-hovered";
        QTest::newRow("failed for good hovered") << 2 << "hovered"
                                                 << "hoverActions"
                                                 << "History-row-unretryable-hovered";
        QTest::newRow("cancelled hovered") << 3 << "hovered"
                                           << "hoverActions"
                                           << "History-row-cancelled-hovered";
        QTest::newRow("edit hovered") << 4 << "hovered"
                                      << "hoverActions"
                                      << "History-row-edit-hovered";
        QTest::newRow("retrying") << 1 << "retrying"
                                  << "hoverActions"
                                  << "History-row-retrying";
        QTest::newRow("retrying from the recording") << 0 << "retryingFromRecording"
                                                     << "hoverActions"
                                                     << "History-row-retrying-from-recording";
        QTest::newRow("persistent playback") << 0 << "playing"
                                             << "persistentActions"
                                             << "History-row-playing";
        QTest::newRow("highlighted after a retry") << 1 << "highlighted"
                                                   << ""
                                                   << "History-row-highlighted";
    }
    void rowStates() {
        QFETCH(int, index);
        QFETCH(QString, state);
        QFETCH(QString, overlay);
        QFETCH(QString, screenshot);
        const auto made = records();
        const QList<QUuid> ids = world->save(made);
        HistoryViewModel& page = world->open();
        auto view = showPage();
        QVERIFY(view);
        const QUuid id = ids[index];
        HistoryRowViewModel* row = page.list()->row(id);
        QVERIFY(row);
        if (state == QStringLiteral("hovered")) {
            row->setHovered(true);
        } else if (state.startsWith(QStringLiteral("retrying"))) {
            world->holdAnswers = true;
            if (state == QStringLiteral("retrying")) {
                page.handleRowAction(id, QStringLiteral("retry"));
            } else {
                page.handleRowAction(id, QStringLiteral("retryFromRecording"));
                page.confirmDialog();
            }
            QVERIFY(QTest::qWaitFor([&] { return row->isRetrying(); }));
            QCOMPARE(isShown(one(*view, QStringLiteral("rowRetryFromRecordingStatus"))),
                     state == QStringLiteral("retryingFromRecording"));
        } else if (state == QStringLiteral("playing")) {
            page.playRecording(id);
            QVERIFY(QTest::qWaitFor([&] { return row->isRecordingPlaying(); }));
        } else {
            page.handleRowAction(id, QStringLiteral("retry"));
            QVERIFY(QTest::qWaitFor([&] { return row->isHighlighted(); }));
        }
        if (!overlay.isEmpty())
            QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, overlay)); }));
        settle();
        QVERIFY(view->capture(screenshot));
        world->player->stop();
        world->releaseAnswers();
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The more and context menus of a successful row open with their entries.
    void theRowMenus() {
        const QList<QUuid> ids = world->save(records());
        world->open();
        auto view = showPage();
        QVERIFY(view);
        HistoryRowViewModel* row = world->page->list()->row(ids[0]);
        row->setHovered(true);
        QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, QStringLiteral("rowAction-more"))); }));
        QVERIFY(QMetaObject::invokeMethod(one(*view, QStringLiteral("rowAction-more")), "clicked"));
        QVERIFY(QTest::qWaitFor(
            [&] { return isShown(one(*view, QStringLiteral("menuEntry-deleteRecording"))); }));
        settle();
        QVERIFY(view->capture(QStringLiteral("History-row-more-menu")));
        QVERIFY(QMetaObject::invokeMethod(one(*view, QStringLiteral("menuEntry-viewDetails")), "triggered"));
        QVERIFY(QTest::qWaitFor([&] { return world->page->detailSheet() != nullptr; }));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The detail sheet, with its player and copied confirmation; Return closes it.
    void theDetailSheet() {
        const QList<QUuid> ids = world->save(records());
        HistoryViewModel& page = world->open();
        auto view = showPage();
        QVERIFY(view);
        page.handleRowAction(ids[0], QStringLiteral("viewDetails"));
        QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, QStringLiteral("detailTitle"))); }));
        QVERIFY(isShown(one(*view, QStringLiteral("historyAudioPlaybackControl"))));
        QVERIFY(isShown(one(*view, QStringLiteral("detailCopy"))));
        QCOMPARE(textOf(*view, QStringLiteral("detailText")),
                 QStringLiteral("Please send the quarterly report to Anna before Friday."));
        // A screen reader names the sheet by its title.
        const auto tree = TestSupport::readOwnAccessibleTree();
        QVERIFY(tree);
        QCOMPARE(AccessibleReading::dialogNamesAmong(*tree), QStringList{page.detailSheet()->title()});
        settle();
        QVERIFY(view->capture(QStringLiteral("History-detail-sheet")));
        page.detailSheet()->copyToClipboard();
        settle();
        QVERIFY(view->capture(QStringLiteral("History-detail-sheet-copied")));
        view->window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&view->window()));
        QTest::keyClick(&view->window(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return page.detailSheet() == nullptr; }));
        QVERIFY(QTest::qWaitFor([&] { return !isShown(one(*view, QStringLiteral("detailTitle"))); }));
        // A failed record has no copy button and no player.
        page.handleRowAction(ids[2], QStringLiteral("viewDetails"));
        QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, QStringLiteral("detailTitle"))); }));
        QVERIFY(!isShown(one(*view, QStringLiteral("detailCopy"))));
        QVERIFY(!isShown(one(*view, QStringLiteral("historyAudioPlaybackControl"))));
        settle();
        QVERIFY(view->capture(QStringLiteral("History-detail-sheet-failed")));
        page.closeDetailSheet();
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The feedback form under the last row of a card, its error toast, then closed.
    void theFeedbackForm() {
        const QList<QUuid> ids = world->save(records());
        HistoryViewModel& page = world->open();
        auto view = showPage();
        QVERIFY(view);
        page.handleRowAction(ids[4], QStringLiteral("feedback"));
        QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, QStringLiteral("historyFeedbackView"))); }));
        QVERIFY(isShown(one(*view, QStringLiteral("feedbackIncludeRecording"))));
        QVERIFY(isShown(one(*view, QStringLiteral("feedbackTranscriptRow"))));
        settle();
        QVERIFY(view->capture(QStringLiteral("History-feedback-form")));
        page.feedbackForm()->hideTranscription();
        page.feedbackForm()->setFeedbackText(QStringLiteral("The app could guess names better."));
        QVERIFY(
            QTest::qWaitFor([&] { return !isShown(one(*view, QStringLiteral("feedbackTranscriptRow"))); }));
        settle();
        QVERIFY(view->capture(QStringLiteral("History-feedback-form-typed")));
        page.feedbackForm()->cancel();
        QVERIFY(QTest::qWaitFor([&] { return !isShown(one(*view, QStringLiteral("historyFeedbackView"))); }));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // Deleting or retrying a hovered row takes it out of the list or puts its new text in, the page's list
    // loads again, and QML says nothing: the page test fails on any warning.
    void deletingAndRetryingARow_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("index");
        QTest::newRow("delete the record") << "delete" << true << 0;
        QTest::newRow("delete the recording") << "deleteRecording" << true << 0;
        QTest::newRow("retry a failed record") << "retry" << false << 1;
        QTest::newRow("retry from the recording") << "retryFromRecording" << true << 0;
    }
    void deletingAndRetryingARow() {
        QFETCH(QString, action);
        QFETCH(bool, confirm);
        QFETCH(int, index);
        const QList<QUuid> ids = world->save(records());
        HistoryViewModel& page = world->open();
        auto view = showPage();
        QVERIFY(view);
        QVERIFY(QTest::qWaitFor([&] { return all(*view, QStringLiteral("historyRow")).size() >= 6; }));
        const QUuid id = ids[index];
        HistoryRowViewModel* row = page.list()->row(id);
        QVERIFY(row);
        row->setHovered(true);
        settle();
        const qsizetype before = world->loadsFinished;
        page.handleRowAction(id, action);
        if (confirm)
            page.confirmDialog();
        if (action == QStringLiteral("delete"))
            QVERIFY(QTest::qWaitFor([&] { return !world->loaded().contains(id); }));
        else if (action.startsWith(QStringLiteral("retry")))
            QVERIFY(QTest::qWaitFor([&] { return world->retryCompletions.contains(id); }));
        QVERIFY(world->loadedSince(before));
        // Another change of the store loads the list again, while the view may still hold the row it let go.
        const qsizetype again = world->loadsFinished;
        world->save({world->record(QStringLiteral("A new dictation arrives."), 0)});
        QVERIFY(world->loadedSince(again));
        settle();
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The five confirmations.
    void theConfirmations_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        QTest::newRow("clear all") << "clearAll" << localized("history.confirmClear");
        QTest::newRow("clear recordings")
            << "clearRecordings" << localized("history.clearRecordings.confirmTitle");
        QTest::newRow("delete a record") << "deleteRecord" << localized("history.deleteRecord.confirmTitle");
        QTest::newRow("delete a recording")
            << "deleteRecording" << localized("history.deleteRecording.confirmTitle");
        QTest::newRow("retry from the recording")
            << "retryFromRecording" << localized("history.retryFromRecording.confirmTitle");
    }
    void theConfirmations() {
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        const QList<QUuid> ids = world->save(records());
        HistoryViewModel& page = world->open();
        auto view = showPage();
        QVERIFY(view);
        if (dialog == QStringLiteral("clearAll"))
            page.requestClearAll();
        else if (dialog == QStringLiteral("clearRecordings"))
            page.prepareClearRecordings();
        else if (dialog == QStringLiteral("deleteRecord"))
            page.handleRowAction(ids[0], QStringLiteral("delete"));
        else if (dialog == QStringLiteral("deleteRecording"))
            page.handleRowAction(ids[0], QStringLiteral("deleteRecording"));
        else
            page.handleRowAction(ids[0], QStringLiteral("retryFromRecording"));
        QCOMPARE(page.dialogTitle(), title);
        QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, QStringLiteral("confirmationMessage"))); }));
        QCOMPARE(textOf(*view, QStringLiteral("confirmationMessage")), page.dialogMessage());
        QCOMPARE(textOf(*view, QStringLiteral("confirmationConfirm")), page.dialogConfirmTitle());
        settle();
        QVERIFY(view->capture(QStringLiteral("History-confirm-") + dialog));
        QVERIFY(QMetaObject::invokeMethod(one(*view, QStringLiteral("confirmationCancel")), "clicked"));
        QVERIFY(QTest::qWaitFor([&] { return page.activeDialog() == HistoryViewModel::Dialog::none; }));
        QVERIFY(QTest::qWaitFor([&] { return !isShown(one(*view, QStringLiteral("confirmationMessage"))); }));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The retention card's menu and its alert.
    void theRetentionAlert() {
        world->save(records());
        HistoryViewModel& page = world->open();
        auto view = showPage();
        QVERIFY(view);
        QCOMPARE(textOf(*view, QStringLiteral("retentionCurrent")), localized("history.retention.forever"));
        page.settingsCard()->select(QStringLiteral("1d"));
        QVERIFY(
            QTest::qWaitFor([&] { return isShown(one(*view, QStringLiteral("retentionAlertMessage"))); }));
        QCOMPARE(textOf(*view, QStringLiteral("retentionAlertMessage")),
                 page.settingsCard()->downgradeMessage());
        settle();
        QVERIFY(view->capture(QStringLiteral("History-retention-alert")));
        QVERIFY(QMetaObject::invokeMethod(one(*view, QStringLiteral("retentionAlertCancel")), "clicked"));
        QVERIFY(
            QTest::qWaitFor([&] { return !isShown(one(*view, QStringLiteral("retentionAlertMessage"))); }));
        QVERIFY(!page.settingsCard()->showDowngradeAlert());
        page.settingsCard()->select(QStringLiteral("1m"));
        QVERIFY(QTest::qWaitFor([&] {
            return textOf(*view, QStringLiteral("retentionCurrent")) ==
                   localized("history.retention.oneMonth");
        }));
        QVERIFY(QMetaObject::invokeMethod(one(*view, QStringLiteral("retentionMenuButton")), "clicked"));
        QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, QStringLiteral("retentionOption-1m"))); }));
        const QList<QQuickItem*> marks =
            findItems(one(*view, QStringLiteral("retentionOption-1m")), QStringLiteral("retentionCheckmark"));
        QVERIFY(!marks.isEmpty() && isShown(marks.first()));
        settle();
        QVERIFY(view->capture(QStringLiteral("History-retention-menu")));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The success and the error toast.
    void theToasts() {
        const auto shared =
            world->record(QStringLiteral("shares a recording"), 1, QStringLiteral("shared.wav"));
        const auto gone = world->record(QStringLiteral("lost its recording"), 2, QStringLiteral("gone.wav"));
        world->save({shared, gone});
        QFile::remove(world->stats.recordingsFolder + QStringLiteral("/gone.wav"));
        HistoryViewModel& page = world->open();
        auto view = showPage();
        QVERIFY(view);
        page.handleRowAction(shared->id, QStringLiteral("deleteRecording"));
        page.confirmDialog();
        QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, QStringLiteral("successToast"))); }));
        settle();
        QVERIFY(view->capture(QStringLiteral("History-toast-success")));
        page.successToast()->setPresented(false);
        page.handleRowAction(gone->id, QStringLiteral("play"));
        QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, QStringLiteral("errorToast"))); }));
        settle();
        QVERIFY(view->capture(QStringLiteral("History-toast-error")));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The detail sheet's playback control: idle, loading, playing and failed.
    void thePlaybackControl_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("idle") << "idle";
        QTest::newRow("loading") << "loading";
        QTest::newRow("playing") << "playing";
        QTest::newRow("failed") << "failed";
    }
    void thePlaybackControl() {
        QFETCH(QString, state);
        const auto record = world->record(QStringLiteral("A recording of a minute and five seconds."), 0,
                                          state == QStringLiteral("failed") ? QStringLiteral("missing.wav")
                                                                            : QStringLiteral("long.wav"),
                                          65);
        world->save({record});
        if (state == QStringLiteral("failed"))
            QFile::remove(world->stats.recordingsFolder + QStringLiteral("/missing.wav"));
        // A player whose preparations wait for the test.
        auto gate = std::make_shared<CommonKit::Completion<bool>>();
        auto dependencies = HistoryAudioPlaybackController::Dependencies::standard();
        dependencies.locate = [this](const QString& filename) {
            return world->stats.recordings->audioFileURL(filename);
        };
        if (state == QStringLiteral("loading"))
            dependencies.prepare = [gate, prepare = dependencies.prepare](
                                       QString path, QString filename, CommonKit::CancellationToken token) {
                return preparedAfter(gate, prepare, std::move(path), std::move(filename), std::move(token));
            };
        world->player = std::make_unique<HistoryAudioPlaybackController>(std::move(dependencies));
        HistoryViewModel& page = world->open();
        auto view = showPage();
        QVERIFY(view);
        page.handleRowAction(record->id, QStringLiteral("viewDetails"));
        QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, QStringLiteral("playbackButton"))); }));
        HistoryAudioPlaybackControl* control = page.detailSheet()->playback();
        QVERIFY(control);
        QCOMPARE(textOf(*view, QStringLiteral("playbackTime")), QStringLiteral("0:00 / 1:05"));
        if (state != QStringLiteral("idle"))
            QVERIFY(QMetaObject::invokeMethod(one(*view, QStringLiteral("playbackButton")), "clicked"));
        if (state == QStringLiteral("loading"))
            QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, QStringLiteral("playbackProgress"))); }));
        if (state == QStringLiteral("playing")) {
            QVERIFY(QTest::qWaitFor([&] { return control->isPlaying(); }));
            // The label follows the player frame by frame.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return textOf(*view, QStringLiteral("playbackTime")) != QStringLiteral("0:00 / 1:05");
                },
                10000));
        }
        if (state == QStringLiteral("failed"))
            QVERIFY(QTest::qWaitFor([&] { return isShown(one(*view, QStringLiteral("playbackError"))); }));
        QCOMPARE(one(*view, QStringLiteral("playbackScrubber"))->isEnabled(),
                 state != QStringLiteral("loading"));
        settle();
        QVERIFY(view->capture(QStringLiteral("History-playback-") + state));
        gate->resolve(true);
        page.closeDetailSheet();
        world->player->stop();
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_HistoryView, QApplication>(argc, argv, display);
}

#include "tst_HistoryView.moc"
