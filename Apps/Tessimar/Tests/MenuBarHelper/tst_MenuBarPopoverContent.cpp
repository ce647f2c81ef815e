#include "ManualSleeps.h"
#include "OutputSessionUnderTest.h"
#include "SessionFixture.h"

#include <CommonSettings/UserDefaults.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QSignalSpy>
#include <QTest>

#include <App/MenuBarPopoverSession.h>
#include <Views/MenuBarContentViewModel.h>

using namespace OrvoKeyboardHelper;
using namespace OutputTesting;
using namespace std::chrono_literals;
using Action = MenuBarAppState::RecordingAudioRecoveryAction;
using Command = OrvoKeyboard::MainAppLaunchCommand::Command;
using Transcription = MenuBarAppState::LastSuccessfulTranscription;
using Status = RecordingOutputRecoveryStatus;

Q_DECLARE_METATYPE(std::optional<Action>)
Q_DECLARE_METATYPE(std::optional<Transcription>)

namespace {

const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);

// A popover content over a session with a scripted output worker, recording what it asks of the rest of
// the helper, on a clock the test moves.
struct Popover {
    SessionUnderTest test;
    ManualSleeps sleeps;
    QDateTime now = start;
    QList<OrvoKeyboard::MainAppLaunchCommand> opened;
    int quits = 0;
    int soundSettings = 0;
    bool copyAnswer = true;
    int copies = 0;
    std::unique_ptr<MenuBarPopoverSession> view;
    std::unique_ptr<MenuBarContentViewModel> content;

    Popover() {
        MenuBarActions actions;
        actions.openMainApp = [this](const OrvoKeyboard::MainAppLaunchCommand& command) {
            opened.append(command);
        };
        actions.quit = [this] { ++quits; };
        actions.copyLastSuccessfulTranscription = [this] {
            ++copies;
            return copyAnswer;
        };
        actions.openSoundSettings = [this] { ++soundSettings; };
        actions.now = [this] { return now; };
        actions.sleep = sleeps.sleep();
        view = std::make_unique<MenuBarPopoverSession>(*test.session);
        content = std::make_unique<MenuBarContentViewModel>(*view, std::move(actions));
    }
    MenuBarAppState& session() { return *test.session; }
};

Transcription transcription(const QString& text, const QDateTime& createdAt) {
    return {QUuid::createUuid(), text, createdAt};
}

} // namespace

// The popover's content without a window: what it shows for the session's state and what its buttons do.
class tst_MenuBarPopoverContent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        useIdentityOfItsOwn(QStringLiteral("popover"));
    }

    void cleanup() { Testing::drainEvents(); }

    void timeAgo_data() {
        QTest::addColumn<std::optional<Transcription>>("transcription");
        QTest::addColumn<QString>("text");
        const auto at = [](qint64 secondsAgo) {
            return std::optional(transcription(QStringLiteral("hi"), start.addSecs(-secondsAgo)));
        };
        QTest::newRow("no transcription") << std::optional<Transcription>() << "Just now";
        QTest::newRow("now") << at(0) << "Just now";
        QTest::newRow("59 s") << at(59) << "Just now";
        QTest::newRow("in the future") << at(-600) << "Just now";
        QTest::newRow("60 s") << at(60) << "1 min. ago";
        QTest::newRow("59 min") << at(59 * 60 + 59) << "59 min. ago";
        QTest::newRow("2 h") << at(2 * 3600 + 5) << "2 hr. ago";
        QTest::newRow("1 day") << at(30 * 3600) << "1 day ago";
        QTest::newRow("3 days") << at(3 * 86400) << "3 days ago";
        QTest::newRow("2 weeks") << at(15 * 86400) << "2 wk. ago";
        QTest::newRow("2 months") << at(61 * 86400) << "2 mo. ago";
        QTest::newRow("1 year") << at(400 * 86400) << "1 yr. ago";
    }
    void timeAgo() {
        QFETCH(std::optional<Transcription>, transcription);
        QTEST(MenuBarContentViewModel::timeAgoString(transcription, start), "text");
    }

    // The section replaces the empty state as soon as the session publishes a transcription, even an empty
    // one; its relative time moves on at the next tick once a minute has passed.
    void transcriptionSection() {
        Popover popover;
        QVERIFY(!popover.content->hasTranscription());
        QSignalSpy changed(popover.content.get(), &MenuBarContentViewModel::transcriptionChanged);
        popover.session().setLastSuccessfulTranscription(transcription(QString(), start.addSecs(-59)));
        QCOMPARE(changed.size(), 1);
        QVERIFY(popover.content->hasTranscription());
        QCOMPARE(popover.content->transcriptionText(), QString());
        QCOMPARE(popover.content->timeAgo(), QStringLiteral("Just now"));

        QSignalSpy ticked(popover.content.get(), &MenuBarContentViewModel::timeAgoChanged);
        popover.now = start.addSecs(1);
        popover.content->refreshTimeAgo();
        QCOMPARE(popover.content->timeAgo(), QStringLiteral("1 min. ago"));
        QCOMPARE(ticked.size(), 1);

        popover.session().setLastSuccessfulTranscription(std::nullopt);
        QVERIFY(!popover.content->hasTranscription());
        QCOMPARE(popover.content->timeAgo(), QStringLiteral("Just now"));
    }

    // The header always opens the main window; the footer follows the Dock preference without reopening.
    void navigation() {
        Popover popover;
        popover.session().setShowsMainAppInDock(true);
        QCOMPARE(popover.content->footerTitle(), QStringLiteral("Open Dashboard"));
        QCOMPARE(popover.content->footerSymbol(), QStringLiteral("rectangle.3.group"));
        popover.content->openFromFooter();
        popover.content->openFromHeader();

        QSignalSpy footer(popover.content.get(), &MenuBarContentViewModel::footerChanged);
        popover.session().setShowsMainAppInDock(false);
        QCOMPARE(footer.size(), 1);
        QCOMPARE(popover.content->footerTitle(), QStringLiteral("Open OrvoKeyboard"));
        QCOMPARE(popover.content->footerSymbol(), QStringLiteral("macwindow"));
        popover.content->openFromFooter();
        popover.content->openFromHeader();

        QList<Command> commands;
        for (const auto& command : popover.opened) {
            commands.append(command.command);
            QCOMPARE(command.source, std::optional(QStringLiteral("menu_bar")));
            QCOMPARE(command.createdAt, start);
            QVERIFY(!command.id.isNull());
        }
        QCOMPARE(commands, (QList<Command>{Command::showDashboard, Command::showMainWindow,
                                           Command::showMainWindow, Command::showMainWindow}));
        QVERIFY(popover.opened[0].id != popover.opened[1].id);
    }

    // A failed copy shows nothing; each successful one confirms for 1.5 s of its own, and two copies in a
    // row end the confirmation with the first one's wait.
    void copyConfirmation() {
        Popover popover;
        popover.session().setLastSuccessfulTranscription(transcription(QStringLiteral("hello"), start));
        popover.copyAnswer = false;
        popover.content->copyTranscription();
        QCOMPARE(popover.copies, 1);
        QVERIFY(!popover.content->isCopied());

        popover.copyAnswer = true;
        popover.content->copyTranscription();
        QVERIFY(popover.content->isCopied());
        popover.content->copyTranscription();
        QVERIFY(popover.sleeps.waitForPending(2));
        QCOMPARE(popover.sleeps.durations(), (QList<std::chrono::milliseconds>{1500ms, 1500ms}));
        popover.sleeps.finishOldest();
        QTRY_VERIFY(!popover.content->isCopied());
        popover.sleeps.finishAll();
    }

    // The row shows exactly while an action is published; the review cases open their alert and leave
    // the session alone, the others carry the action out.
    void recoveryRow_data() {
        QTest::addColumn<std::optional<Action>>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("evidenceAlert");
        QTest::addColumn<bool>("capacityAlert");
        QTest::addColumn<std::optional<Action>>("afterClick");
        const std::optional<Action> none;
        QTest::newRow("none") << none << QString() << false << false << none;
        QTest::newRow("restore") << std::optional(Action::restoreSystemAudio) << "Restore system audio"
                                 << false << false << none;
        QTest::newRow("evidence") << std::optional(Action::reviewRecoveryEvidence) << "Review system audio"
                                  << true << false << std::optional(Action::reviewRecoveryEvidence);
        QTest::newRow("capacity") << std::optional(Action::reviewRecoveryCapacity) << "Review system audio"
                                  << false << true << std::optional(Action::reviewRecoveryCapacity);
    }
    void recoveryRow() {
        QFETCH(std::optional<Action>, action);
        Popover popover;
        QSignalSpy changed(popover.content.get(), &MenuBarContentViewModel::recoveryChanged);
        popover.session().recordingAudio().setRecoveryAction(action);
        QCOMPARE(popover.content->showsRecoveryRow(), action.has_value());
        QCOMPARE(changed.size(), action ? 1 : 0);
        QTEST(popover.content->recoveryTitle(), "title");

        popover.content->recoveryRowClicked();
        QTEST(popover.content->showAudioRecoveryEvidenceConfirmation(), "evidenceAlert");
        QTEST(popover.content->showAudioRecoveryCapacityReview(), "capacityAlert");
        QTEST(popover.session().recordingAudioRecoveryAction(), "afterClick");
        if (action == Action::restoreSystemAudio)
            QTRY_COMPARE(popover.test.count(QStringLiteral("restoreConfirmedCaptureImmediately")), 1);
        else
            QVERIFY(popover.test.worker->calls.isEmpty());
    }

    // Each alert button closes its alert; only "open settings" and "reset" act, and neither changes the
    // published action by itself.
    void evidenceAlert_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("soundSettings");
        QTest::addColumn<int>("discards");
        QTest::newRow("cancel") << "cancel" << 0 << 0;
        QTest::newRow("open settings") << "openSettings" << 1 << 0;
        QTest::newRow("reset") << "reset" << 0 << 1;
    }
    void evidenceAlert() {
        QFETCH(QString, button);
        QFETCH(int, discards);
        Popover popover;
        popover.test.worker->status = Status::blockedEvidence;
        popover.session().recordingAudio().setRecoveryAction(Action::reviewRecoveryEvidence);
        popover.content->recoveryRowClicked();
        popover.content->answerAlert(button);
        QVERIFY(!popover.content->showAudioRecoveryEvidenceConfirmation());
        QTEST(popover.soundSettings, "soundSettings");
        QTRY_COMPARE(popover.test.count(QStringLiteral("discardBlockedRecoveryEvidence")), discards);
        QTRY_COMPARE(popover.test.count(QStringLiteral("recoveryStatus")), discards);
        QCOMPARE(popover.session().recordingAudioRecoveryAction(),
                 std::optional(Action::reviewRecoveryEvidence));
    }

    void capacityAlert_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("soundSettings");
        QTest::newRow("ok") << "ok" << 0;
        QTest::newRow("open settings") << "openSettings" << 1;
    }
    void capacityAlert() {
        QFETCH(QString, button);
        Popover popover;
        popover.session().recordingAudio().setRecoveryAction(Action::reviewRecoveryCapacity);
        popover.content->recoveryRowClicked();
        QVERIFY(popover.content->showAudioRecoveryCapacityReview());
        popover.content->answerAlert(button);
        QVERIFY(!popover.content->showAudioRecoveryCapacityReview());
        QTEST(popover.soundSettings, "soundSettings");
        QVERIFY(popover.test.worker->calls.isEmpty());
        QCOMPARE(popover.session().recordingAudioRecoveryAction(),
                 std::optional(Action::reviewRecoveryCapacity));
    }

    // The quit button only asks; cancelling leaves everything running, confirming takes the quit path once.
    void quitConfirmation() {
        Popover popover;
        popover.content->requestQuit();
        QVERIFY(popover.content->showQuitConfirmation());
        popover.content->answerAlert(QStringLiteral("cancel"));
        QVERIFY(!popover.content->showQuitConfirmation());
        QCOMPARE(popover.quits, 0);
        popover.content->requestQuit();
        popover.content->answerAlert(QStringLiteral("quit"));
        QVERIFY(!popover.content->showQuitConfirmation());
        QCOMPARE(popover.quits, 1);
    }

    // The statistics row reloads the counters when it comes on screen and follows their changes.
    void statisticsTiles() {
        Popover popover;
        const auto stats = popover.session().lifetimeStatistics().defaults();
        stats->set(61.0 * 60, QStringLiteral("stats.dictation.totalRecordingTime"));
        stats->set(qint64(1500), QStringLiteral("stats.dictation.totalWordCount"));
        QSignalSpy tiles(popover.content.get(), &MenuBarContentViewModel::tilesChanged);
        popover.content->statisticsRowAppeared();
        QVERIFY(!tiles.isEmpty());

        const QVariantList shown = popover.content->tiles();
        QCOMPARE(shown.size(), 3);
        const auto texts = [](const QVariant& tile) {
            QStringList parts;
            for (const QVariant& part : tile.toMap().value(QStringLiteral("parts")).toList())
                parts.append(part.toMap().value(QStringLiteral("text")).toString());
            return parts;
        };
        QCOMPARE(texts(shown[0]), (QStringList{"1", "h", " ", "1", "m"}));
        QCOMPARE(texts(shown[1]), (QStringList{"1.5K", "words"}));
        QCOMPARE(shown[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Recorded"));
        QVERIFY(!shown[1].toMap().value(QStringLiteral("accent")).toBool());
        QVERIFY(shown[2].toMap().value(QStringLiteral("accent")).toBool());

        stats->set(0.0, QStringLiteral("stats.dictation.totalRecordingTime"));
        stats->set(qint64(0), QStringLiteral("stats.dictation.totalWordCount"));
        popover.content->statisticsRowAppeared();
        QCOMPARE(texts(popover.content->tiles()[0]), (QStringList{"0", "min"}));
        stats->removeObject(QStringLiteral("stats.dictation.totalRecordingTime"));
        stats->removeObject(QStringLiteral("stats.dictation.totalWordCount"));
    }
};

ORVO_TEST_MAIN(tst_MenuBarPopoverContent)
#include "tst_MenuBarPopoverContent.moc"
