#include "History/HistoryFixture.h"

#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>

using namespace OrvoKeyboard;
using namespace std::chrono_literals;
using TessimarCore::PlaybackState;
using Answer = HistoryWorld::Answer;
using Mode = HistoryViewModel::Mode;

namespace {

QString localized(const char* key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key), arguments);
}

QString playbackOf(const HistoryRowViewModel* row) {
    if (!row)
        return QStringLiteral("no row");
    if (row->isRecordingLoading())
        return QStringLiteral("loading");
    if (row->isRecordingPlaying())
        return QStringLiteral("playing");
    return row->isRecordingActive() ? QStringLiteral("paused") : QStringLiteral("none");
}

} // namespace

// The history page's model through its interface, over a real store, the list model, the statistics
// service, the history player and a fake helper on the bus that speaks the retry protocol: the content it
// shows, when it observes the store, and every record action with its toasts and transient states, whose
// waits the test runs out.
class tst_HistoryViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<HistoryProgramParts> program;
    std::unique_ptr<HistoryWorld> world;

    HistoryViewModel& page() { return *world->page; }
    QString successToast() {
        return page().successToast()->isPresented() ? page().successToast()->message() : QString();
    }
    QString errorToast() {
        return page().errorToast()->isPresented() ? page().errorToast()->message() : QString();
    }
    void awaitLastTask() { TestSupport::await(page().lastTask().finished(), 60s); }
    bool playing(const QString& file) {
        return QTest::qWaitFor([&] { return world->player->state() == PlaybackState::playing(file); });
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        program = std::make_unique<HistoryProgramParts>(QStringLiteral("historypage"));
        QVERIFY(program->isReady());
    }
    void init() { world = std::make_unique<HistoryWorld>(program->channels, program->server); }
    void cleanup() {
        world.reset();
        // Waits the models cancelled end on a later turn.
        QTest::qWait(20);
    }
    void cleanupTestCase() { program.reset(); }

    // ---- Content ----

    void theContentChooser_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("query");
        QTest::newRow("records") << 2 << ""
                                 << "list"
                                 << "";
        QTest::newRow("no records") << 0 << ""
                                    << "empty"
                                    << "";
        QTest::newRow("a search of only white space is no search") << 2 << " \n\t "
                                                                   << "list"
                                                                   << "";
        QTest::newRow("a blank search with no records is the empty layout") << 0 << "  "
                                                                            << "empty"
                                                                            << "";
        QTest::newRow("a search that finds nothing") << 2 << "  zebra "
                                                     << "noResults"
                                                     << "zebra";
        QTest::newRow("a search that finds a record") << 2 << "second"
                                                      << "list"
                                                      << "second";
    }
    void theContentChooser() {
        QFETCH(int, stored);
        QFETCH(QString, search);
        QFETCH(QString, query);
        std::vector<std::shared_ptr<TranscriptionRecord>> records;
        for (const QString& text : QStringList{"first words", "second words"}.mid(0, stored))
            records.push_back(world->record(text));
        world->save(records);
        world->open();
        const qsizetype before = world->loadsFinished;
        page().setSearchText(search);
        QCOMPARE(world->tabState.historySearchText(), search);
        if (!query.isEmpty())
            QVERIFY(world->loadedSince(before));
        QFETCH(QString, state);
        QVERIFY(QTest::qWaitFor([&] { return page().contentState() == state; }));
        QCOMPARE(world->dataSource->query(), query);
        for (const auto& request : std::as_const(world->pageRequests))
            QVERIFY(request.query == query || request.query.isEmpty());
        if (page().contentState() == QStringLiteral("noResults"))
            QCOMPARE(page().noResultsText(), localized("history.noResults %@", {search}));
        QCOMPARE(page().canClearAll(), stored > 0);
    }

    void loadingShowsOnlyWhileNoRecordIsLoaded() {
        world->save({world->record(QStringLiteral("kept"))});
        HistoryViewModel& shown = world->open();
        QCOMPARE(shown.contentState(), QStringLiteral("list"));
        // A refresh keeps the loaded records on screen.
        shown.setActive(false);
        shown.setActive(true);
        QVERIFY(world->dataSource->isInitialLoading() || !world->dataSource->records().empty());
        QCOMPARE(shown.contentState(), QStringLiteral("list"));
        // A fresh page with nothing loaded yet shows the loading content.
        world->page = std::make_unique<HistoryViewModel>(world->collaborators(), true);
        QCOMPARE(page().contentState(), QStringLiteral("loading"));
        const qsizetype before = world->loadsFinished;
        QVERIFY(world->loadedSince(before));
        QCOMPARE(page().contentState(), QStringLiteral("list"));
    }

    void observationFollowsIsActive() {
        world->save({world->record(QStringLiteral("one"))});
        HistoryViewModel& shown = world->open(80, false);
        QVERIFY(!world->dataSource->isObservationActive());
        QCOMPARE(world->pageRequests.size(), 0);
        const qsizetype before = world->loadsFinished;
        shown.setActive(true);
        QVERIFY(world->dataSource->isObservationActive());
        QVERIFY(world->loadedSince(before));
        QCOMPARE(world->pageRequests.size(), 1);
        QCOMPARE(world->loaded().size(), 1);
        // A dictation the helper saves shows while the page is active.
        const qsizetype beforeSave = world->loadsFinished;
        world->save({world->record(QStringLiteral("two"))});
        QVERIFY(world->loadedSince(beforeSave));
        QCOMPARE(world->loaded().size(), 2);
        shown.setActive(false);
        QVERIFY(!world->dataSource->isObservationActive());
    }

    void leavingThePageStopsPlayback() {
        const QUuid id =
            world->save({world->record(QStringLiteral("heard"), 0, QStringLiteral("heard.wav"))}).first();
        HistoryViewModel& shown = world->open();
        shown.playRecording(id);
        QVERIFY(playing(QStringLiteral("heard.wav")));
        QCOMPARE(playbackOf(shown.list()->row(id)), QStringLiteral("playing"));
        shown.disappeared();
        QCOMPARE(world->player->state(), PlaybackState::idle());
        QVERIFY(!world->dataSource->isObservationActive());
    }

    // ---- Record actions ----

    void deletingKeepsTheLoadedWindow() {
        std::vector<std::shared_ptr<TranscriptionRecord>> records;
        for (int index = 0; index < 6; ++index)
            records.push_back(world->record(QStringLiteral("record %1").arg(index), index));
        const QList<QUuid> ids = world->save(records);
        HistoryViewModel& shown = world->open(2);
        const qsizetype beforeMore = world->loadsFinished;
        world->dataSource->loadMore();
        QVERIFY(world->loadedSince(beforeMore));
        QCOMPARE(world->loaded().size(), 4);
        shown.handleRowAction(ids[1], QStringLiteral("delete"));
        QCOMPARE(shown.activeDialog(), HistoryViewModel::Dialog::deleteRecord);
        QCOMPARE(shown.dialogTitle(), localized("history.deleteRecord.confirmTitle"));
        const qsizetype before = world->loadsFinished;
        shown.confirmDialog();
        awaitLastTask();
        QVERIFY(world->loadedSince(before));
        QVERIFY(world->pageRequests.last().limit >= 4);
        QCOMPARE(world->loaded(), (QList<QUuid>{ids[0], ids[2], ids[3], ids[4]}));
        QVERIFY(!world->stored(ids[1]));
        QVERIFY(errorToast().isEmpty() && successToast().isEmpty());
    }

    // Deleting a record stops the player only when the record's own recording is the player's.
    void deletingARecordAndPlayback_data() {
        QTest::addColumn<bool>("withRecording");
        QTest::addColumn<bool>("deletedIsPlaying");
        QTest::addColumn<QString>("playerAfter");
        QTest::newRow("a record without a recording leaves playback alone") << false << false << "playing";
        QTest::newRow("a record whose recording plays stops it first") << true << true << "idle";
        QTest::newRow("a record with another recording leaves playback alone") << true << false << "playing";
    }
    void deletingARecordAndPlayback() {
        QFETCH(bool, withRecording);
        QFETCH(bool, deletedIsPlaying);
        QFETCH(QString, playerAfter);
        const auto other = world->record(QStringLiteral("other"), 1, QStringLiteral("other.wav"));
        const auto doomed =
            world->record(QStringLiteral("doomed"), 0,
                          withRecording ? std::optional(QStringLiteral("doomed.wav")) : std::nullopt);
        world->save({other, doomed});
        HistoryViewModel& shown = world->open();
        const QUuid playingId = deletedIsPlaying ? doomed->id : other->id;
        shown.playRecording(playingId);
        QVERIFY(playing(deletedIsPlaying ? QStringLiteral("doomed.wav") : QStringLiteral("other.wav")));
        shown.handleRowAction(doomed->id, QStringLiteral("delete"));
        shown.confirmDialog();
        awaitLastTask();
        QCOMPARE(world->player->state() == PlaybackState::idle() ? QStringLiteral("idle")
                                                                 : QStringLiteral("playing"),
                 playerAfter);
        QVERIFY(!world->stored(doomed->id));
    }

    // The recording of a record whose file another record names: only this record's fields go, the file
    // stays, and the success toast shows.
    void deletingASharedRecording() {
        const auto first = world->record(QStringLiteral("first"), 1, QStringLiteral("shared.wav"));
        const auto second = world->record(QStringLiteral("second"), 0);
        second->audioFilename = first->audioFilename;
        world->save({first, second});
        HistoryViewModel& shown = world->open();
        shown.handleRowAction(second->id, QStringLiteral("deleteRecording"));
        QCOMPARE(shown.activeDialog(), HistoryViewModel::Dialog::deleteRecording);
        const qsizetype before = world->loadsFinished;
        shown.confirmDialog();
        QCOMPARE(successToast(), localized("history.deleteRecording.cleared"));
        QVERIFY(world->loadedSince(before));
        QVERIFY(!world->stored(second->id)->audioFilename);
        QVERIFY(world->stored(first->id)->audioFilename);
        QVERIFY(QFileInfo::exists(world->stats.recordingsFolder + QStringLiteral("/shared.wav")));
    }

    void aRecordingThatCannotBeDeleted() {
        const auto stuck = world->record(QStringLiteral("stuck"), 0, QStringLiteral("stuck.wav"));
        world->save({stuck});
        // A folder that is not empty cannot be removed as a file, even by root.
        QFile::remove(world->stats.recordingsFolder + QStringLiteral("/stuck.wav"));
        QDir().mkpath(world->stats.recordingsFolder + QStringLiteral("/stuck.wav/inside"));
        HistoryViewModel& shown = world->open();
        const qsizetype requests = world->pageRequests.size();
        shown.handleRowAction(stuck->id, QStringLiteral("deleteRecording"));
        shown.confirmDialog();
        QCOMPARE(errorToast(), localized("error.popup.description"));
        QVERIFY(successToast().isEmpty());
        QVERIFY(world->stored(stuck->id)->audioFilename);
        // Nothing was saved or reloaded.
        QCoreApplication::processEvents();
        QVERIFY(!world->dataSource->hasPendingObservedChange());
        QCOMPARE(world->pageRequests.size(), requests);
    }

    // A failed or cancelled record never offers its recording for deletion.
    void aFailedRecordKeepsItsRecording() {
        auto failed = world->record(QStringLiteral("failed"), 0, QStringLiteral("failed.wav"));
        failed->status = QStringLiteral("error");
        world->save({failed});
        HistoryViewModel& shown = world->open();
        QVERIFY(!HistoryViewModel::canDeleteRecording(*failed));
        shown.handleRowAction(failed->id, QStringLiteral("deleteRecording"));
        shown.confirmDialog();
        QVERIFY(world->stored(failed->id)->audioFilename);
        QVERIFY(errorToast().isEmpty() && successToast().isEmpty());
    }

    void theClearRecordingsConfirmation_data() {
        QTest::addColumn<QList<qint64>>("sizes"); // a recording per size; -1: a successful record without one
        QTest::addColumn<QString>("message");     // empty: no dialog
        QTest::newRow("with their size") << QList<qint64>{1'500'000, 500'000}
                                         << "The recordings of 2 dictations (2.0 MB) will be deleted. Their "
                                            "transcripts stay in the history.";
        QTest::newRow("one with its size")
            << QList<qint64>{1'500'000}
            << "The recording of 1 dictation (1.5 MB) will be deleted. Its transcript stays in the history.";
        QTest::newRow("a recording of no size")
            << QList<qint64>{0}
            << "The recording of 1 dictation will be deleted. Its transcript stays in the history.";
        QTest::newRow("nothing qualifies") << QList<qint64>{-1} << "";
    }
    void theClearRecordingsConfirmation() {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QString, message);
        std::vector<std::shared_ptr<TranscriptionRecord>> records;
        for (qsizetype index = 0; index < sizes.size(); ++index) {
            if (sizes[index] < 0) {
                records.push_back(world->record(QStringLiteral("plain")));
                continue;
            }
            const QString file = QStringLiteral("clear-%1.ogg").arg(index);
            QDir().mkpath(world->stats.recordingsFolder);
            StoreTestSupport::writeFile(world->stats.recordingsFolder + QLatin1Char('/') + file,
                                        QByteArray(sizes[index], 'a'));
            auto made = world->record(QStringLiteral("with recording"), index, file);
            made->audioFileSize = sizes[index];
            records.push_back(made);
        }
        world->save(records);
        HistoryViewModel& shown = world->open();
        QCOMPARE(shown.canClearRecordings(), !message.isEmpty());
        shown.prepareClearRecordings();
        if (message.isEmpty()) {
            QCOMPARE(shown.activeDialog(), HistoryViewModel::Dialog::none);
            return;
        }
        QCOMPARE(shown.activeDialog(), HistoryViewModel::Dialog::clearRecordings);
        QCOMPARE(shown.dialogMessage(), message);
        const qsizetype before = world->loadsFinished;
        shown.confirmDialog();
        awaitLastTask();
        QVERIFY(world->loadedSince(before));
        for (const auto& record : records)
            QVERIFY(!world->stored(record->id)->audioFilename);
        QVERIFY(errorToast().isEmpty());
    }

    void clearingAllHistoryReloadsWithoutAToast() {
        world->save({world->record(QStringLiteral("a")), world->record(QStringLiteral("b"), 1)});
        HistoryViewModel& shown = world->open();
        shown.requestClearAll();
        QCOMPARE(shown.activeDialog(), HistoryViewModel::Dialog::clearAll);
        QCOMPARE(shown.dialogMessage(), localized("history.cannotUndo"));
        const qsizetype before = world->loadsFinished;
        shown.confirmDialog();
        awaitLastTask();
        QVERIFY(world->loadedSince(before));
        QCOMPARE(world->pageRequests.last().offset, 0);
        QCOMPARE(world->stats.storedRecords(), 0);
        // The deletion's save may start one more refresh, which ends empty as well.
        QVERIFY(QTest::qWaitFor([&] { return shown.contentState() == QStringLiteral("empty"); }));
        QVERIFY(errorToast().isEmpty() && successToast().isEmpty());
        // With nothing left there is nothing to clear.
        shown.requestClearAll();
        QCOMPARE(shown.activeDialog(), HistoryViewModel::Dialog::none);
    }

    // ---- Retry ----

    void aSecondRetryIsDroppedSilently() {
        auto first = world->record(QStringLiteral("first"));
        first->status = QStringLiteral("error");
        auto second = world->record(QStringLiteral("second"), 1);
        second->status = QStringLiteral("error");
        world->save({first, second});
        HistoryViewModel& shown = world->open();
        world->holdAnswers = true;
        shown.handleRowAction(first->id, QStringLiteral("retry"));
        QVERIFY(QTest::qWaitFor([&] { return world->retryRequests.size() == 1; }));
        QCOMPARE(shown.retryingRecordID(), std::optional(first->id));
        QVERIFY(shown.list()->row(first->id)->isRetrying());
        shown.handleRowAction(second->id, QStringLiteral("retry"));
        shown.handleRowAction(first->id, QStringLiteral("retry"));
        awaitLastTask();
        QCOMPARE(shown.retryingRecordID(), std::optional(first->id));
        QVERIFY(!shown.list()->row(second->id)->isRetrying());
        world->releaseAnswers();
        QVERIFY(QTest::qWaitFor([&] { return !shown.retryingRecordID(); }));
        QCOMPARE(world->retryRequests.size(), 1);
        QVERIFY(errorToast().isEmpty());
    }

    // What a retry the helper answered shows: success reloads, refreshes the counters, highlights the row
    // for 1.5 s and tells the dashboard; a retry from the recording also says so; failures show their text.
    void retryOutcomes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("error");
        const QString timeout = localized("error.helperNotResponding");
        QTest::newRow("an automatic retry succeeds quietly")
            << int(Mode::automatic) << int(Answer::success) << ""
            << "";
        QTest::newRow("a retry from the recording says so")
            << int(Mode::fromAudio) << int(Answer::success) << localized("history.retryFromRecording.success")
            << "";
        QTest::newRow("the helper's failure text is shown")
            << int(Mode::automatic) << int(Answer::failure) << ""
            << "The recording is gone";
        QTest::newRow("no answer in 30 s") << int(Mode::automatic) << int(Answer::silence) << "" << timeout;
        QTest::newRow("no answer in 120 s from the recording")
            << int(Mode::fromAudio) << int(Answer::silence) << "" << timeout;
    }
    void retryOutcomes() {
        QFETCH(int, mode);
        QFETCH(int, answer);
        QFETCH(QString, success);
        QFETCH(QString, error);
        auto record = world->record(QStringLiteral("again"), 0, QStringLiteral("again.wav"));
        if (Mode(mode) == Mode::automatic)
            record->status = QStringLiteral("error");
        world->save({record});
        HistoryViewModel& shown = world->open();
        world->nextAnswer = Answer(answer);
        const qint64 generation = world->stats.service->statsMutationGeneration();
        const qsizetype before = world->loadsFinished;
        if (Mode(mode) == Mode::automatic) {
            shown.handleRowAction(record->id, QStringLiteral("retry"));
        } else {
            shown.handleRowAction(record->id, QStringLiteral("retryFromRecording"));
            QCOMPARE(shown.activeDialog(), HistoryViewModel::Dialog::retryFromRecording);
            QVERIFY(!shown.dialogConfirmIsDestructive());
            shown.confirmDialog();
        }
        if (Answer(answer) == Answer::silence) {
            const auto limit = Mode(mode) == Mode::automatic ? HistoryRetryCoordinator::automaticTimeout
                                                             : HistoryRetryCoordinator::fromAudioTimeout;
            QVERIFY(QTest::qWaitFor([&] { return world->retryTimeouts.pending().contains(limit); }));
            QVERIFY(world->retryTimeouts.fire(limit));
        }
        awaitLastTask();
        QVERIFY(!shown.retryingRecordID());
        QCOMPARE(successToast(), success);
        QCOMPARE(errorToast(), error);
        const bool succeeded = Answer(answer) == Answer::success;
        QCOMPARE(world->retryCompletions, succeeded ? QList<QUuid>{record->id} : QList<QUuid>{});
        QCOMPARE(shown.highlightedRetriedRecordID().has_value(), succeeded);
        QCOMPARE(world->stats.service->statsMutationGeneration() > generation, succeeded);
        if (!succeeded)
            return;
        QVERIFY(world->loadedSince(before));
        QVERIFY(shown.list()->row(record->id)->isHighlighted());
        QVERIFY(world->pageTimeouts.fire(HistoryViewModel::highlightDuration));
        QVERIFY(QTest::qWaitFor([&] { return !shown.highlightedRetriedRecordID(); }));
        QVERIFY(!shown.list()->row(record->id)->isHighlighted());
    }

    // Two successful retries within 1.5 s: a later highlight replaces an earlier one at once, and only the
    // wait of the highlight still shown ends it.
    void twoRetriesWithinTheHighlight_data() {
        QTest::addColumn<bool>("sameRecord");
        QTest::addColumn<bool>("endsAtTheFirstWait");
        QTest::newRow("of different records the second's wait ends it") << false << false;
        QTest::newRow("of one record the first wait ends it") << true << true;
    }
    void twoRetriesWithinTheHighlight() {
        QFETCH(bool, sameRecord);
        QFETCH(bool, endsAtTheFirstWait);
        auto first = world->record(QStringLiteral("first"));
        first->status = QStringLiteral("error");
        auto second = world->record(QStringLiteral("second"), 1);
        second->status = QStringLiteral("error");
        world->save({first, second});
        HistoryViewModel& shown = world->open();
        shown.handleRowAction(first->id, QStringLiteral("retry"));
        awaitLastTask();
        QCOMPARE(shown.highlightedRetriedRecordID(), std::optional(first->id));
        const QUuid again = sameRecord ? first->id : second->id;
        shown.handleRowAction(again, QStringLiteral("retry"));
        awaitLastTask();
        QCOMPARE(shown.highlightedRetriedRecordID(), std::optional(again));
        QCOMPARE(world->pageTimeouts.pending().count(HistoryViewModel::highlightDuration), 2);
        QVERIFY(world->pageTimeouts.fire(HistoryViewModel::highlightDuration));
        QTest::qWait(0);
        QCOMPARE(!shown.highlightedRetriedRecordID(), endsAtTheFirstWait);
        QVERIFY(world->pageTimeouts.fire(HistoryViewModel::highlightDuration));
        QVERIFY(QTest::qWaitFor([&] { return !shown.highlightedRetriedRecordID(); }));
    }

    // ---- Playback and feedback from the rows ----

    // Two records that share one recording: pressing the other row moves the playback state there without
    // pausing; pressing it again pauses.
    void aSharedRecordingMovesBetweenRows() {
        const auto first = world->record(QStringLiteral("first"), 1, QStringLiteral("both.wav"));
        const auto second = world->record(QStringLiteral("second"), 0);
        second->audioFilename = first->audioFilename;
        world->save({first, second});
        HistoryViewModel& shown = world->open();
        shown.handleRowAction(first->id, QStringLiteral("play"));
        QVERIFY(playing(QStringLiteral("both.wav")));
        QCOMPARE(playbackOf(shown.list()->row(first->id)), QStringLiteral("playing"));
        QCOMPARE(playbackOf(shown.list()->row(second->id)), QStringLiteral("none"));
        shown.handleRowAction(second->id, QStringLiteral("play"));
        awaitLastTask();
        QCOMPARE(world->player->state(), PlaybackState::playing(QStringLiteral("both.wav")));
        QCOMPARE(playbackOf(shown.list()->row(first->id)), QStringLiteral("none"));
        QCOMPARE(playbackOf(shown.list()->row(second->id)), QStringLiteral("playing"));
        shown.handleRowAction(second->id, QStringLiteral("play"));
        awaitLastTask();
        QCOMPARE(world->player->state(), PlaybackState::paused(QStringLiteral("both.wav")));
        QCOMPARE(playbackOf(shown.list()->row(second->id)), QStringLiteral("paused"));
    }

    void aMissingRecordingShowsTheToastOnce() {
        const auto gone = world->record(QStringLiteral("gone"), 0, QStringLiteral("gone.wav"));
        world->save({gone});
        QFile::remove(world->stats.recordingsFolder + QStringLiteral("/gone.wav"));
        HistoryViewModel& shown = world->open();
        shown.handleRowAction(gone->id, QStringLiteral("play"));
        awaitLastTask();
        QCOMPARE(errorToast(), localized("history.playbackFailed"));
        QCOMPARE(shown.activePlaybackRecordID(), std::optional(gone->id));
        QCOMPARE(playbackOf(shown.list()->row(gone->id)), QStringLiteral("none"));
    }

    void oneFeedbackFormAtATime() {
        const auto a = world->record(QStringLiteral("a"));
        const auto b = world->record(QStringLiteral("b"), 1);
        world->save({a, b});
        HistoryViewModel& shown = world->open();
        shown.handleRowAction(a->id, QStringLiteral("feedback"));
        QCOMPARE(shown.feedbackRecordID(), std::optional(a->id));
        QVERIFY(shown.feedbackForm());
        shown.handleRowAction(b->id, QStringLiteral("feedback"));
        QCOMPARE(shown.feedbackRecordID(), std::optional(b->id));
        const auto shows = [&](const QUuid& id) {
            for (int row = 0; row < shown.list()->rowCount(); ++row) {
                const QModelIndex index = shown.list()->index(row);
                if (index.data(HistoryListModel::RecordIdRole).toString() == CommonKit::uuidText(id))
                    return index.data(HistoryListModel::ShowsFeedbackRole).toBool();
            }
            return false;
        };
        QVERIFY(shows(b->id) && !shows(a->id));
        shown.handleRowAction(b->id, QStringLiteral("feedback"));
        QVERIFY(!shown.feedbackRecordID() && !shown.feedbackForm());
        QVERIFY(!shows(b->id));
        // Cancelling the form closes it and shows nothing.
        shown.handleRowAction(a->id, QStringLiteral("feedback"));
        shown.feedbackForm()->cancel();
        QVERIFY(!shown.feedbackRecordID());
        QVERIFY(errorToast().isEmpty() && successToast().isEmpty());
    }

    // The detail sheet shows the record; closing it stops only its own recording.
    void theDetailSheetStopsOnlyItsOwnRecording() {
        const auto opened = world->record(QStringLiteral("opened"), 1, QStringLiteral("opened.wav"));
        const auto other = world->record(QStringLiteral("other"), 0, QStringLiteral("elsewhere.wav"));
        world->save({opened, other});
        HistoryViewModel& shown = world->open();
        for (const QString& playingFile : {QStringLiteral("elsewhere.wav"), QStringLiteral("opened.wav")}) {
            shown.handleRowAction(opened->id, QStringLiteral("viewDetails"));
            QVERIFY(shown.detailSheet());
            QCOMPARE(shown.detailSheet()->text(), QStringLiteral("opened"));
            shown.playRecording(playingFile == QStringLiteral("opened.wav") ? opened->id : other->id);
            QVERIFY(playing(playingFile));
            shown.closeDetailSheet();
            QVERIFY(!shown.detailSheet());
            QCOMPARE(world->player->state() == PlaybackState::idle(),
                     playingFile == QStringLiteral("opened.wav"));
            world->player->stop();
        }
    }
};

ORVO_TEST_MAIN(tst_HistoryViewModel)
#include "tst_HistoryViewModel.moc"
