#include "ManualTimeouts.h"
#include "SignInHarness.h"

#include <CommonAuth/FeedbackClient.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/Graphemes.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/HistoryFeedbackExtraData.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/StandInBackEnd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSysInfo>
#include <QUrlQuery>

#include <MainApp/Views/Dashboard/FeedbackCardViewModel.h>

using namespace OrvoKeyboard;
using namespace std::chrono_literals;
using TestSupport::StandInReply;

namespace {

const QString route = QStringLiteral("feedback/");

QString localized(const char* key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key), arguments);
}

QJsonObject storedFeedback() {
    return {{"id", "f1"},          {"user_id", "u1"},  {"title", "t"},      {"content", "c"},
            {"category", "other"}, {"status", "open"}, {"created_at", "x"}, {"updated_at", "y"}};
}

std::shared_ptr<TranscriptionRecord>
makeRecord(const QString& text, std::optional<QString> status = std::nullopt,
           std::optional<QString> appName = QStringLiteral("Text Editor")) {
    auto record = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), QStringLiteral("raw words"),
                                                        text, QStringLiteral("Chat"), QStringLiteral("en"),
                                                        12.0, QStringLiteral("dictation"), std::nullopt);
    record->createdAt = QDateTime(QDate(2026, 5, 12), QTime(15, 20), Qt::UTC);
    record->status = std::move(status);
    record->appName = std::move(appName);
    return record;
}

// The extra data as the request carried it.
QMap<QString, QString> extraData(const QJsonObject& body) {
    QMap<QString, QString> data;
    const QJsonObject extra = body.value(QStringLiteral("extra_data")).toObject();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        data.insert(it.key(), it.value().toString());
    return data;
}

} // namespace

Q_DECLARE_METATYPE(FeedbackMetadataPolicy)

// The newest dictation's card: its preview, copying, the detail sheet, and feedback sent to the back end's
// stand-in, with the copied state's and the success line's waits on the test's clock.
class tst_FeedbackCardViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<SignInHarness> service;
    std::unique_ptr<CommonAuth::FeedbackClient> client;
    ManualTimeouts timeouts;
    QList<QUrl> opened;

    std::unique_ptr<FeedbackCardViewModel> makeCard(const QString& variant = QStringLiteral("production")) {
        FeedbackCardViewModel::Collaborators collaborators;
        collaborators.client = client.get();
        collaborators.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        collaborators.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return timeouts.sleep(duration, token);
        };
        collaborators.now = [] { return QDateTime(QDate(2026, 5, 12), QTime(15, 30), Qt::UTC); };
        collaborators.variant = variant;
        collaborators.isPreview = false;
        return std::make_unique<FeedbackCardViewModel>(std::move(collaborators));
    }
    static void submitAndWait(FeedbackCardViewModel& card) {
        card.submit();
        QVERIFY(card.submission());
        TestSupport::await(card.submission()->finished());
    }

private Q_SLOTS:
    void initTestCase() {
        service = std::make_unique<SignInHarness>(QStringLiteral("feedback-card"));
        client = std::make_unique<CommonAuth::FeedbackClient>(*service->authClient, service->network,
                                                              service->journal);
        client->configure(service->backEnd.baseUrl());
        client->configure(
            CommonAuth::TokenProvider([]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }));
    }
    void init() {
        service->backEnd.clearRequests();
        opened.clear();
    }

    void preview_data() {
        QTest::addColumn<QString>("displayText");
        QTest::addColumn<QString>("preview");
        QTest::addRow("a blank line between two words goes") << "one\n\ntwo"
                                                             << "one\ntwo";
        QTest::addRow("carriage return and line feed pairs are line feeds") << "one\r\n\r\ntwo"
                                                                            << "one\ntwo";
        QTest::addRow("lone carriage returns are line feeds") << "one\r\rtwo"
                                                              << "one\ntwo";
        QTest::addRow("one line of spaces is absorbed per match") << "one\n  \n  \ntwo"
                                                                  << "one\n  \ntwo";
        QTest::addRow("tabs, form feeds and vertical tabs count as blank") << "one\n\t\f\v\n\n\ntwo"
                                                                           << "one\ntwo";
        QTest::addRow("a single line break stays") << "one\ntwo"
                                                   << "one\ntwo";
        QTest::addRow("spaces at the start of a line stay") << "one\n  two"
                                                            << "one\n  two";
    }
    void preview() {
        QFETCH(QString, displayText);
        QFETCH(QString, preview);
        QCOMPARE(FeedbackCardViewModel::preparedText(displayText), preview);
    }

    void presentation_data() {
        QTest::addColumn<std::optional<QString>>("status");
        QTest::addColumn<std::optional<QString>>("appName");
        QTest::addColumn<bool>("hasAppTag");
        QTest::addColumn<bool>("canViewFullOutput");
        QTest::addRow("a success with its application")
            << std::optional<QString>() << std::optional<QString>("Text Editor") << true << true;
        QTest::addRow("an empty application name keeps the tag")
            << std::optional<QString>() << std::optional<QString>("") << true << true;
        QTest::addRow("no application, no tag")
            << std::optional<QString>() << std::optional<QString>() << false << true;
        QTest::addRow("a failure has no full output")
            << std::optional<QString>("error") << std::optional<QString>("Text Editor") << true << false;
    }
    void presentation() {
        QFETCH(std::optional<QString>, status);
        QFETCH(std::optional<QString>, appName);
        QFETCH(bool, hasAppTag);
        QFETCH(bool, canViewFullOutput);
        auto card = makeCard();
        auto record = makeRecord(QStringLiteral("Hello there"), status, appName);
        record->wordCount = 2;
        card->setRecord(record);
        QVERIFY(card->hasRecord());
        QCOMPARE(card->hasAppTag(), hasAppTag);
        QCOMPARE(card->canViewFullOutput(), canViewFullOutput);
        QCOMPARE(card->previewText(), record->displayText());
        QCOMPARE(card->modeIcon(), QStringLiteral("message.fill"));
        QCOMPARE(card->wordCountText(), localized("recent.wordCount %@", {"2"}));
        QCOMPARE(card->relativeTime(), localized("time.relative.minutes").replace("%1", "10"));
        card->viewFullOutput();
        QCOMPARE(card->showsDetail(), canViewFullOutput);
        if (canViewFullOutput) {
            QCOMPARE(card->detailSheet()->text(), QStringLiteral("Hello there"));
            card->closeDetail();
            QVERIFY(!card->showsDetail());
        }
    }

    // The dictation's age reads in the interface language, as the tray's popover writes it: the largest
    // whole unit of the language's table, counted down. It stayed English in every other language.
    void ageInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("count");
        const QList<std::tuple<const char*, qint64, const char*, qint64>> ages{
            {"just under a minute", 59, "popover.justNow", 0},
            {"3 minutes", 3 * 60 + 59, "time.relative.minutes", 3},
            {"2 hours", 2 * 3600 + 1, "time.relative.hours", 2},
            {"one day", 86400 + 3600, "time.relative.day", 0},
            {"3 days", 3 * 86400, "time.relative.days", 3},
            {"2 weeks", 15 * 86400, "time.relative.weeks", 2},
            {"4 months", 125 * 86400, "time.relative.months", 4},
            {"2 years", 800 * 86400, "time.relative.years", 2}};
        for (const QString& language :
             QStringList{QStringLiteral("en")} + TessimarCore::LocalizedStrings::translatedLanguages())
            for (const auto& [name, seconds, key, count] : ages)
                QTest::addRow("%s, %s", qPrintable(language), name)
                    << language << seconds << QString::fromLatin1(key) << count;
    }
    void ageInEveryLanguage() {
        QFETCH(QString, language);
        QFETCH(qint64, seconds);
        QFETCH(QString, key);
        QFETCH(qint64, count);
        QVERIFY(TessimarCore::LocalizedStrings::setLanguage(language));
        const auto english =
            qScopeGuard([] { TessimarCore::LocalizedStrings::setLanguage(QStringLiteral("en")); });
        auto card = makeCard();
        auto record = makeRecord(QStringLiteral("Hello there"));
        record->createdAt = QDateTime(QDate(2026, 5, 12), QTime(15, 30), Qt::UTC).addSecs(-seconds);
        card->setRecord(record);
        QString expected = TessimarCore::LocalizedStrings::localized(key);
        if (count > 0)
            expected.replace(QStringLiteral("%1"), QString::number(count));
        QCOMPARE(card->relativeTime(), expected);
    }

    // Without a record the card shows and does nothing.
    void noRecordNoCard() {
        auto card = makeCard();
        QGuiApplication::clipboard()->setText(QStringLiteral("the user's"));
        QVERIFY(!card->hasRecord());
        card->copy();
        card->viewFullOutput();
        QVERIFY(!card->isCopied());
        QVERIFY(!card->showsDetail());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("the user's"));
        QCOMPARE(card->previewText(), QString());
    }

    // A copy puts the whole display text on the clipboard; each copy waits its own 1.5 s, and the first to
    // end clears the copied state.
    void copying() {
        auto card = makeCard();
        const QString text = QStringLiteral("First line\r\n\r\nSecond line\n\n\nthird");
        card->setRecord(makeRecord(text));
        card->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QVERIFY(card->isCopied());
        card->copy();
        QTRY_COMPARE(timeouts.pending(),
                     QList({FeedbackCardViewModel::copiedDuration, FeedbackCardViewModel::copiedDuration}));
        QVERIFY(timeouts.fire(FeedbackCardViewModel::copiedDuration));
        QTRY_VERIFY(!card->isCopied());
        QVERIFY(timeouts.fire(FeedbackCardViewModel::copiedDuration));
        QTRY_VERIFY(timeouts.pending().isEmpty());
        QVERIFY(!card->isCopied());
    }

    void outcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("keepsDraft");
        QTest::addColumn<bool>("mails");
        QTest::addRow("200 shows the success line") << 200 << "success"
                                                    << "" << false << false;
        QTest::addRow("403 opens the mail and shows no error") << 403 << "feedback"
                                                               << "" << true << true;
        QTest::addRow("401 shows the error and keeps the draft")
            << 401 << "feedback" << localized("feedback.error") << true << false;
        QTest::addRow("500 shows the error and keeps the draft")
            << 500 << "feedback" << localized("feedback.error") << true << false;
    }
    void outcomes() {
        QFETCH(int, status);
        QFETCH(QString, state);
        QFETCH(QString, error);
        QFETCH(bool, keepsDraft);
        QFETCH(bool, mails);
        service->backEnd.enqueue("POST", route,
                                 status == 200 ? StandInReply::json(200, storedFeedback())
                                               : StandInReply::empty(status));
        auto card = makeCard();
        card->setRecord(makeRecord(QStringLiteral("Hello there")));
        card->startFeedback();
        const QString draft = QStringLiteral("The second word was wrong");
        card->setFeedbackText(draft);
        QVERIFY(card->canSubmit());
        submitAndWait(*card);
        QCOMPARE(service->backEnd.requestCount(route), 1);
        QCOMPARE(card->property("cardState").toString(), state);
        QCOMPARE(card->submitError().value_or(QString()), error);
        QCOMPARE(card->feedbackText(), keepsDraft ? draft : QString());
        QVERIFY(!card->isSubmitting());
        QCOMPARE(opened.size(), mails ? 1 : 0);
        if (mails) {
            QCOMPARE(opened.first().scheme(), QStringLiteral("mailto"));
            QCOMPARE(QUrlQuery(opened.first()).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
                     draft);
        }
        if (status == 200) {
            // The success line stays 2 s, then the preview returns with the transcript quoted again.
            QTRY_COMPARE(timeouts.pending(), QList{FeedbackCardViewModel::successDuration});
            QVERIFY(timeouts.fire(FeedbackCardViewModel::successDuration));
            QTRY_COMPARE(card->cardState(), FeedbackCardViewModel::CardState::transcript);
            QVERIFY(card->showTranscription());
        }
    }

    void request_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("quoted");
        QTest::addColumn<FeedbackMetadataPolicy>("policy");
        QTest::addRow("production, quoted") << "production" << true << FeedbackMetadataPolicy::production;
        QTest::addRow("production, the quote closed")
            << "production" << false << FeedbackMetadataPolicy::production;
        QTest::addRow("alpha sends the developer's diagnostics")
            << "alpha" << true << FeedbackMetadataPolicy::developer;
        QTest::addRow("Alpha in another case is no alpha")
            << "Alpha" << true << FeedbackMetadataPolicy::production;
    }
    void request() {
        QFETCH(QString, variant);
        QFETCH(bool, quoted);
        QFETCH(FeedbackMetadataPolicy, policy);
        service->backEnd.enqueue("POST", route, StandInReply::json(200, storedFeedback()));
        auto card = makeCard(variant);
        auto record = makeRecord(QStringLiteral("Hello there"));
        card->setRecord(record);
        card->startFeedback();
        if (!quoted)
            card->hideTranscription();
        // 81 user-perceived characters, one of them an emoji with a skin-tone modifier.
        const QString draft = QString(79, QLatin1Char('a')) + QStringLiteral("👍🏽b");
        QCOMPARE(CommonKit::graphemeCount(draft), 81);
        card->setFeedbackText(draft);
        submitAndWait(*card);
        const QList<TestSupport::RecordedRequest> sent = service->backEnd.requests(route);
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = sent.first().jsonBody();
        QCOMPARE(body.value("title").toString(), QString(79, QLatin1Char('a')) + QStringLiteral("👍🏽"));
        QCOMPARE(body.value("content").toString(), draft);
        QCOMPARE(body.value("category").toString(), QStringLiteral("other"));
        QVERIFY(!body.contains("attachments"));
        QCOMPARE(body.value("device_info").toString(), QSysInfo::prettyProductName());
        QCOMPARE(body.value("app_version").toString(), CommonKit::BundleInfo::main().shortVersion);
        const QMap<QString, QString> sentData = extraData(body);
        const QMap<QString, QString> expected = historyFeedbackExtraData(*record, policy, quoted);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(sentData.value(it.key()), it.value());
        QCOMPARE(sentData.contains(QStringLiteral("display_text")), quoted);
        // The two policies describe this record differently, so the row tells them apart.
        const FeedbackMetadataPolicy other = policy == FeedbackMetadataPolicy::developer
                                                 ? FeedbackMetadataPolicy::production
                                                 : FeedbackMetadataPolicy::developer;
        QVERIFY(expected != historyFeedbackExtraData(*record, other, quoted));
    }

    // Cancel empties the draft and brings the quote back; a draft of white space keeps Submit off.
    void theForm() {
        auto card = makeCard();
        card->setRecord(makeRecord(QStringLiteral("Hello there")));
        card->startFeedback();
        QCOMPARE(card->cardState(), FeedbackCardViewModel::CardState::feedback);
        QCOMPARE(card->placeholder(), localized("feedback.howToImproveTranscription"));
        card->hideTranscription();
        QCOMPARE(card->placeholder(), localized("feedback.howToImproveApp %@", {AppConfig::productName()}));
        card->setFeedbackText(QStringLiteral(" \n\t "));
        QVERIFY(!card->canSubmit());
        card->submit();
        QVERIFY(!card->submission());
        card->cancelFeedback();
        QCOMPARE(card->cardState(), FeedbackCardViewModel::CardState::transcript);
        QCOMPARE(card->feedbackText(), QString());
        QVERIFY(card->showTranscription());
        // A new record changes what the card shows, not its mode or draft.
        card->startFeedback();
        card->setFeedbackText(QStringLiteral("draft"));
        card->setRecord(makeRecord(QStringLiteral("Newer words")));
        QCOMPARE(card->cardState(), FeedbackCardViewModel::CardState::feedback);
        QCOMPARE(card->feedbackText(), QStringLiteral("draft"));
        QCOMPARE(card->previewText(), QStringLiteral("Newer words"));
    }

    // A card that goes while its feedback is on the way abandons the request: the connection closes and
    // nothing resumes into the card.
    void aCardGoingMidSubmissionAbandonsTheRequest() {
        service->backEnd.enqueue("POST", route, StandInReply::hold());
        auto card = makeCard();
        card->setRecord(makeRecord(QStringLiteral("Hello there")));
        card->startFeedback();
        card->setFeedbackText(QStringLiteral("Thanks"));
        card->submit();
        QVERIFY(service->backEnd.waitForRequests(route, 1));
        QSignalSpy closed(&service->backEnd, &TestSupport::StandInBackEnd::connectionClosed);
        const CommonKit::TaskHandle submission = *card->submission();
        card.reset();
        QTRY_VERIFY(!closed.isEmpty());
        TestSupport::await(submission.finished());
        QVERIFY(opened.isEmpty());
    }

    // The success line going with its record returns the card to the preview at once.
    void theSuccessLineEndsWithItsRecord() {
        service->backEnd.enqueue("POST", route, StandInReply::json(200, storedFeedback()));
        auto card = makeCard();
        card->setRecord(makeRecord(QStringLiteral("Hello there")));
        card->startFeedback();
        card->hideTranscription();
        card->setFeedbackText(QStringLiteral("Thanks"));
        submitAndWait(*card);
        QCOMPARE(card->cardState(), FeedbackCardViewModel::CardState::success);
        card->setRecord(nullptr);
        QCOMPARE(card->cardState(), FeedbackCardViewModel::CardState::transcript);
        QVERIFY(card->showTranscription());
        QTRY_VERIFY(timeouts.pending().isEmpty());
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_FeedbackCardViewModel>(argc, argv);
}

#include "tst_FeedbackCardViewModel.moc"
