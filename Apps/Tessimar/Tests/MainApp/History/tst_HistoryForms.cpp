#include "ManualTimeouts.h"
#include "StatsServiceFixture.h"

#include <CommonAuth/FeedbackError.h>
#include <CommonKit/Completion.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QSignalSpy>
#include <QUrlQuery>

#include <MainApp/Views/History/HistoryFeedbackViewModel.h>
#include <MainApp/Views/History/HistorySettingsCardViewModel.h>

using namespace OrvoKeyboard;
using namespace StatsServiceTesting;

namespace {

QString localized(const char* key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key), arguments);
}

// What the form handed to the submission.
struct Sent {
    QString content;
    bool includeTranscript = false;
    bool includeAudio = false;
    QString deviceInfo;
};

// Notes the call, then ends as the test says: when `gate` settles, with its error if it failed.
QCoro::Task<> scriptedSubmit(std::shared_ptr<QList<Sent>> sent,
                             std::shared_ptr<CommonKit::Completion<bool>> gate, QString content,
                             bool includeTranscript, bool includeAudio, QString deviceInfo,
                             CommonKit::CancellationToken cancel) {
    sent->append({content, includeTranscript, includeAudio, deviceInfo});
    const CommonKit::CancellationRegistration registration =
        cancel.onCancel([gate] { gate->fail(std::make_exception_ptr(CommonKit::CancelledError())); });
    co_await CommonKit::Completion<bool>::Awaiter(gate);
}

} // namespace

// The history page's two forms: the feedback form under a row, with a submission the test scripts, and the
// retention card over a real store and the statistics service.
class tst_HistoryForms : public QObject {
    Q_OBJECT

    ManualTimeouts timeouts;
    std::shared_ptr<QList<Sent>> sent;
    std::shared_ptr<CommonKit::Completion<bool>> gate;
    QList<QUrl> opened;

    std::unique_ptr<HistoryFeedbackViewModel> form(bool hasAudio = true, bool isPreview = false) {
        auto record = std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("raw"), QStringLiteral("The refined text."),
            QStringLiteral("Direct"), std::nullopt, 3.0, QStringLiteral("dictation"), std::nullopt);
        HistoryFeedbackViewModel::Collaborators collaborators;
        collaborators.submit = [sent = sent, gate = gate](TranscriptionRecord, QString content,
                                                          bool transcript, bool audio, QString device,
                                                          CommonKit::CancellationToken cancel) {
            return scriptedSubmit(sent, gate, content, transcript, audio, device, cancel);
        };
        collaborators.hasAudio = [hasAudio](const TranscriptionRecord&) { return hasAudio; };
        collaborators.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        collaborators.deviceInfo = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        collaborators.isPreview = isPreview;
        collaborators.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return timeouts.sleep(duration, std::move(token));
        };
        return std::make_unique<HistoryFeedbackViewModel>(record, collaborators);
    }
    void submitAndEnd(HistoryFeedbackViewModel& shown, std::exception_ptr error = nullptr) {
        shown.submit();
        QVERIFY(QTest::qWaitFor([&] { return shown.isSubmitting(); }));
        if (error)
            gate->fail(error);
        else
            gate->resolve(true);
        QVERIFY(QTest::qWaitFor([&] { return !shown.isSubmitting(); }));
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        StoreTestSupport::useTestIdentity(QStringLiteral("historyforms"));
    }
    void init() {
        sent = std::make_shared<QList<Sent>>();
        gate = std::make_shared<CommonKit::Completion<bool>>();
        opened.clear();
    }

    // ---- Feedback form ----

    void theTextIsSentAsTyped() {
        const auto shown = form();
        QSignalSpy submitted(shown.get(), &HistoryFeedbackViewModel::submitted);
        QCOMPARE(shown->placeholder(), localized("feedback.howToImproveTranscription"));
        shown->setFeedbackText(QStringLiteral(" \n\t "));
        QVERIFY(!shown->canSubmit());
        shown->submit();
        shown->setFeedbackText(QStringLiteral("  Wrong word.  "));
        QVERIFY(shown->canSubmit());
        submitAndEnd(*shown);
        QCOMPARE(sent->size(), 1);
        QCOMPARE(sent->first().content, QStringLiteral("  Wrong word.  "));
        QVERIFY(sent->first().includeTranscript && sent->first().includeAudio);
        QCOMPARE(sent->first().deviceInfo, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
        QCOMPARE(submitted.size(), 1);
        QVERIFY(shown->feedbackText().isEmpty());
        QVERIFY(!shown->toast()->isPresented());
    }

    void aClosedTranscriptAndNoRecording() {
        const auto shown = form(false);
        QVERIFY(!shown->audioAvailable());
        QVERIFY(shown->includeAudio());
        shown->hideTranscription();
        QVERIFY(!shown->showTranscription());
        QCOMPARE(shown->placeholder(), localized("feedback.howToImproveApp %@", {AppConfig::productName()}));
        shown->setFeedbackText(QStringLiteral("Make it faster"));
        submitAndEnd(*shown);
        QVERIFY(!sent->first().includeTranscript);
        QVERIFY(!sent->first().includeAudio);
    }

    // An account that may not send feedback gets the prepared e-mail with the typed text; other failures
    // the toast; neither loses the text nor reports a submission.
    void failures_data() {
        QTest::addColumn<bool>("forbidden");
        QTest::newRow("forbidden opens the e-mail") << true;
        QTest::newRow("any other failure shows the toast") << false;
    }
    void failures() {
        QFETCH(bool, forbidden);
        const auto shown = form();
        QSignalSpy submitted(shown.get(), &HistoryFeedbackViewModel::submitted);
        shown->setFeedbackText(QStringLiteral("  A body & more  "));
        submitAndEnd(*shown,
                     std::make_exception_ptr(forbidden ? CommonAuth::FeedbackError::forbidden()
                                                       : CommonAuth::FeedbackError::serverError(500, "no")));
        QCOMPARE(shown->feedbackText(), QStringLiteral("  A body & more  "));
        QCOMPARE(submitted.size(), 0);
        QCOMPARE(shown->toast()->isPresented(), !forbidden);
        if (forbidden) {
            QCOMPARE(opened.size(), 1);
            QCOMPARE(opened.first(), *AppConfig::feedbackMailtoURL(QStringLiteral("  A body & more  ")));
            return;
        }
        QVERIFY(opened.isEmpty());
        QCOMPARE(shown->toast()->message(), localized("feedback.error"));
        QCOMPARE(shown->toast()->duration(), 2.5);
        QVERIFY(
            QTest::qWaitFor([&] { return timeouts.pending().contains(std::chrono::milliseconds(2500)); }));
        QVERIFY(timeouts.fire(std::chrono::milliseconds(2500)));
        QVERIFY(QTest::qWaitFor([&] { return !shown->toast()->isPresented(); }));
    }

    void cancellingASubmissionShowsNothing() {
        const auto shown = form();
        QSignalSpy cancelled(shown.get(), &HistoryFeedbackViewModel::cancelled);
        shown->setFeedbackText(QStringLiteral("Never mind"));
        shown->submit();
        QVERIFY(QTest::qWaitFor([&] { return shown->isSubmitting(); }));
        shown->cancel();
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !shown->isSubmitting(); }));
        QVERIFY(!shown->toast()->isPresented());
        QVERIFY(opened.isEmpty());
        QCOMPARE(shown->feedbackText(), QStringLiteral("Never mind"));
    }

    void aPreviewSendsNothing() {
        const auto shown = form(true, true);
        shown->setFeedbackText(QStringLiteral("Hello"));
        shown->submit();
        TestSupport::await(shown->submissionTask().finished());
        QVERIFY(sent->isEmpty());
    }

    // ---- Retention card ----

    // Picking an option: a longer one, or a shorter one under which nothing expires, is stored at once.
    void pickingAnOption_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<bool>("alert");
        QTest::newRow("a week to a month") << QVariant("1w") << "1m"
                                           << "1m" << false;
        QTest::newRow("forever to a month with nothing that old") << QVariant() << "1m"
                                                                  << "1m" << false;
        QTest::newRow("forever to a day with records older than a day") << QVariant() << "1d"
                                                                        << "forever" << true;
        QTest::newRow("the current option changes nothing") << QVariant("1w") << "1w"
                                                            << "1w" << false;
        QTest::newRow("an unknown value counts as forever") << QVariant("1y") << "forever"
                                                            << "1y" << false;
    }
    void pickingAnOption() {
        QFETCH(QVariant, stored);
        QFETCH(QString, picked);
        Fixture fixture;
        fixture.markConfigured(60);
        fixture.make();
        fixture.configureAndSettle(LifetimeStatsPolicy::disabled());
        if (stored.isValid())
            fixture.standard->set(stored,
                                  QString::fromLatin1(TessimarCore::HistoryRetentionOption::userDefaultsKey));
        for (const int days : {2, 3}) {
            auto record = fixture.record(1);
            record->createdAt = fixture.now.addDays(-days);
            fixture.save({record});
        }
        int deletions = 0;
        HistorySettingsCardViewModel card({fixture.mainContext, fixture.service.get(), fixture.standard,
                                           [&] { return fixture.now; }, [&] { ++deletions; }});
        card.select(picked);
        QTEST(card.retentionRawValue(), "storedAfter");
        QTEST(card.showDowngradeAlert(), "alert");
        QCOMPARE(deletions, 0);
        QCOMPARE(fixture.storedRecords(), 2);
    }

    // Forever to one day with five expired records: the alert counts them; cancelling keeps forever,
    // confirming deletes them, stores "1d" and reports once.
    void aConfirmedDowngrade_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancel keeps forever") << false;
        QTest::newRow("confirm deletes and stores the day") << true;
    }
    void aConfirmedDowngrade() {
        QFETCH(bool, confirm);
        Fixture fixture;
        fixture.markConfigured(60);
        fixture.make();
        fixture.configureAndSettle(LifetimeStatsPolicy::disabled());
        std::vector<std::shared_ptr<TranscriptionRecord>> records;
        for (int index = 0; index < 6; ++index) {
            auto record = fixture.record(1);
            // Five older than a day; one exactly at the cut-off, which stays.
            record->createdAt =
                index < 5 ? fixture.now.addSecs(-86'401 - index) : fixture.now.addSecs(-86'400);
            records.push_back(record);
        }
        fixture.save(records);
        int deletions = 0;
        HistorySettingsCardViewModel card({fixture.mainContext, fixture.service.get(), fixture.standard,
                                           [&] { return fixture.now; }, [&] { ++deletions; }});
        QCOMPARE(card.currentOptionName(), localized("history.retention.forever"));
        card.select(QStringLiteral("1d"));
        QVERIFY(card.showDowngradeAlert());
        QCOMPARE(card.expiredCount(), 5);
        QCOMPARE(card.downgradeMessage(), localized("history.retention.confirmMessage %lld %@",
                                                    {localized("history.retention.oneDay")})
                                              .replace(QLatin1String("%lld"), QStringLiteral("5")));
        if (!confirm) {
            card.cancelDowngrade();
            QVERIFY(!card.showDowngradeAlert());
            QCOMPARE(card.retentionRawValue(), QStringLiteral("forever"));
            QCOMPARE(fixture.storedRecords(), 6);
            return;
        }
        card.confirmDowngrade();
        QVERIFY(!card.showDowngradeAlert());
        TestSupport::await(card.applyingTask().finished());
        QCOMPARE(fixture.storedRecords(), 1);
        QCOMPARE(card.retentionRawValue(), QStringLiteral("1d"));
        QCOMPARE(deletions, 1);
    }

    // A record whose recording cannot be deleted is held back: the longer option stays and nothing is
    // reported; the records that went stay gone.
    void aHeldBackRecordKeepsTheLongerOption() {
        Fixture fixture;
        fixture.markConfigured(60);
        fixture.make();
        fixture.configureAndSettle(LifetimeStatsPolicy::disabled());
        auto stuck = fixture.withRecording(1, QStringLiteral("stuck.ogg"));
        stuck->createdAt = fixture.now.addDays(-3);
        auto plain = fixture.record(1);
        plain->createdAt = fixture.now.addDays(-3);
        fixture.save({stuck, plain});
        QFile::remove(fixture.recordingsFolder + QStringLiteral("/stuck.ogg"));
        QDir().mkpath(fixture.recordingsFolder + QStringLiteral("/stuck.ogg/inside"));
        int deletions = 0;
        HistorySettingsCardViewModel card({fixture.mainContext, fixture.service.get(), fixture.standard,
                                           [&] { return fixture.now; }, [&] { ++deletions; }});
        card.select(QStringLiteral("1w"));
        QCOMPARE(card.expiredCount(), 0);
        QCOMPARE(card.retentionRawValue(), QStringLiteral("1w"));
        card.select(QStringLiteral("1d"));
        QCOMPARE(card.expiredCount(), 2);
        const auto log = TestSupport::CapturingLog::install();
        card.confirmDowngrade();
        TestSupport::await(card.applyingTask().finished());
        QVERIFY(log->contains(
            QStringLiteral("Retention update aborted: 1 expired records could not be deleted")));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(card.retentionRawValue(), QStringLiteral("1w"));
        QCOMPARE(deletions, 0);
        QCOMPARE(fixture.storedRecords(), 1);
    }

    // A count that fails keeps the stored option: storing the shorter one unasked would let the periodic
    // clean-up delete records the user never confirmed.
    void aFailedCountKeepsTheOption() {
        Fixture fixture;
        fixture.markConfigured(60);
        fixture.make();
        fixture.configureAndSettle(LifetimeStatsPolicy::disabled());
        auto old = fixture.record(1);
        old->createdAt = fixture.now.addDays(-40);
        fixture.save({old});
        const QString store = fixture.folder + QStringLiteral("/personal.sqlite");
        QVERIFY(StoreTestSupport::execute(
            store, {QStringLiteral("ALTER TABLE ZTRANSCRIPTIONRECORD RENAME TO ZHIDDEN")}));
        int deletions = 0;
        HistorySettingsCardViewModel card({fixture.mainContext, fixture.service.get(), fixture.standard,
                                           [&] { return fixture.now; }, [&] { ++deletions; }});
        const auto log = TestSupport::CapturingLog::install();
        card.select(QStringLiteral("1d"));
        QVERIFY(log->countContaining(QStringLiteral("Failed to count expired records: ")) == 1);
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(card.retentionRawValue(), QStringLiteral("forever"));
        QVERIFY(!card.showDowngradeAlert());
        QVERIFY(StoreTestSupport::execute(
            store, {QStringLiteral("ALTER TABLE ZHIDDEN RENAME TO ZTRANSCRIPTIONRECORD")}));
        QCOMPARE(fixture.storedRecords(), 1);
        QCOMPARE(deletions, 0);
    }

    void anUnknownStoredValueShowsForeverUnchecked() {
        Fixture fixture;
        fixture.make();
        fixture.standard->set(QStringLiteral("6 weeks"),
                              QString::fromLatin1(TessimarCore::HistoryRetentionOption::userDefaultsKey));
        HistorySettingsCardViewModel card(
            {fixture.mainContext, fixture.service.get(), fixture.standard, {}, {}});
        QCOMPARE(card.currentOptionName(), localized("history.retention.forever"));
        QStringList checked;
        for (const QVariant& option : card.options())
            if (option.toMap().value(QStringLiteral("checked")).toBool())
                checked.append(option.toMap().value(QStringLiteral("rawValue")).toString());
        QVERIFY(checked.isEmpty());
        QCOMPARE(card.options().size(), 4);
        fixture.standard->set(QStringLiteral("1m"),
                              QString::fromLatin1(TessimarCore::HistoryRetentionOption::userDefaultsKey));
        checked.clear();
        for (const QVariant& option : card.options())
            if (option.toMap().value(QStringLiteral("checked")).toBool())
                checked.append(option.toMap().value(QStringLiteral("rawValue")).toString());
        QCOMPARE(checked, QStringList{"1m"});
    }
};

ORVO_TEST_MAIN(tst_HistoryForms)
#include "tst_HistoryForms.moc"
