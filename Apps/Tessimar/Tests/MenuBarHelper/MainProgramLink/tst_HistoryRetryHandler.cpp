#include "ForeignBusClient.h"
#include "ProgramChannels.h"
#include "RefineStandIn.h"
#include "SessionFixture.h"

#include <CommonKit/BundleInfo.h>
#include <CommonKit/Completion.h>
#include <CommonKit/UuidText.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <MainProgramLink/HistoryRetryHandler.h>
#include <Models/RefineRetryError.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::ModelContext;
using OrvoKeyboard::TranscriptionRecord;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::HistoryRetryMode)

namespace {

using Received = OrvoKeyboardHelper::Testing::ProgramChannels::Received;

} // namespace

// The retry exchange as the main program's history page drives it: a fake main program owning the main
// program's bus name sends requests to the helper's channel, and the handler answers over a real store.
class tst_HistoryRetryHandler : public QObject {
    Q_OBJECT

    std::unique_ptr<Testing::ProgramChannels> channels;
    int markers = 0;

    std::unique_ptr<QTemporaryDir> folder;
    std::shared_ptr<OrvoKeyboard::ModelContainer> container;
    std::shared_ptr<ModelContext> context;
    QStringList events;

    std::unique_ptr<HistoryRetryHandler>
    makeHandler(HistoryRetryHandler::Retry retry = {},
                const std::function<void(HistoryRetryHandler::Configuration&)>& adjust = {}) {
        HistoryRetryHandler::Configuration configuration;
        configuration.modelContext = context;
        configuration.statsDefaults =
            std::make_shared<CommonSettings::UserDefaults>(folder->filePath(QStringLiteral("shared.conf")));
        configuration.statsLockURL = folder->filePath(QStringLiteral("stats-mutation.lock"));
        configuration.statsChangedNotificationName = AppConfig::statsChangedNotification();
        configuration.lifetimeStatsStore = Testing::preparedLifetimeStore(
            container, configuration.statsDefaults, configuration.statsLockURL);
        configuration.lifetimeRecoveryScheduler = [this] {
            events.append(QStringLiteral("lifetimeRecovery"));
        };
        configuration.onSuccessfulRetry = [this] { events.append(QStringLiteral("refreshLastSuccessful")); };
        configuration.retry = std::move(retry);
        if (adjust)
            adjust(configuration);
        auto handler = std::make_unique<HistoryRetryHandler>(channels->helper, std::move(configuration));
        handler->startListening();
        return handler;
    }

    // A success, or a failure with `status`, whose transcript is "first try".
    std::shared_ptr<TranscriptionRecord> insertRecord(std::optional<QString> status = std::nullopt) {
        auto record = std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("first try"), std::nullopt, QStringLiteral("Direct"),
            std::nullopt, 7.5, QStringLiteral("dictation"), std::nullopt);
        record->setEncryptedText(QStringLiteral("first try"));
        record->status = status;
        if (status)
            record->errorReason = QStringLiteral("error.network");
        ModelContext other(container);
        other.insert(record);
        other.save();
        return record;
    }

    // Lets every request sent so far be answered: a capability request sent after them is answered after
    // their results.
    QList<Received> settle() {
        const QString marker = QStringLiteral("marker-%1").arg(++markers);
        channels->mainProgram.post(AppConfig::historyRetryCapabilityRequestNotification(), std::nullopt,
                                   {{QStringLiteral("requestID"), marker}});
        const auto isMarker = [&](const Received& notification) {
            return notification.name == AppConfig::historyRetryCapabilityResponseNotification() &&
                   notification.userInfo.value(QStringLiteral("requestID")) == marker;
        };
        if (!QTest::qWaitFor(
                [&] { return std::any_of(channels->received.begin(), channels->received.end(), isMarker); },
                20000))
            return {{QStringLiteral("no marker"), {}, {}}};
        channels->received.removeIf(isMarker);
        return std::exchange(channels->received, {});
    }

    void requestRetry(const QVariantMap& userInfo) {
        channels->mainProgram.post(AppConfig::historyRetryRequestNotification(), std::nullopt, userInfo);
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.retry%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("2.4.0"),
             QStringLiteral("1"),
             {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
        channels = std::make_unique<Testing::ProgramChannels>();
        QVERIFY(channels->isRegistered());
        connect(&channels->mainProgram, &InterProcessChannel::received, this,
                [this](const QString& name) { events.append(name); });
    }

    void init() {
        folder = std::make_unique<QTemporaryDir>();
        container = OrvoKeyboard::DatabaseMigrator::openFullContainer(
            folder->filePath(QStringLiteral("personal.sqlite")),
            folder->filePath(QStringLiteral("cache.sqlite")));
        context = std::make_shared<ModelContext>(container);
        channels->received.clear();
        events.clear();
    }

    void cleanup() {
        Testing::drainEvents();
        TestSupport::CapturingLog::uninstall();
        context.reset();
        container.reset();
        folder.reset();
    }

    void cleanupTestCase() { channels.reset(); }

    void capabilities_data() {
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<bool>("answered");
        QTest::newRow("request identifier")
            << QVariantMap{{QStringLiteral("requestID"), QStringLiteral("r-1")}} << true;
        QTest::newRow("numeric identifier") << QVariantMap{{QStringLiteral("requestID"), 7}} << false;
        QTest::newRow("no identifier") << QVariantMap{} << false;
    }
    void capabilities() {
        QFETCH(QVariantMap, userInfo);
        QFETCH(bool, answered);
        const auto handler = makeHandler();
        channels->mainProgram.post(AppConfig::historyRetryCapabilityRequestNotification(), std::nullopt,
                                   userInfo);
        const QList<Received> answers = settle();
        QCOMPARE(answers.size(), answered ? 1 : 0);
        if (!answered)
            return;
        QCOMPARE(answers[0].name, AppConfig::historyRetryCapabilityResponseNotification());
        QCOMPARE(answers[0].userInfo.value(QStringLiteral("requestID")).toString(), QStringLiteral("r-1"));
        QCOMPARE(answers[0].userInfo.value(QStringLiteral("protocolVersion")).toLongLong(), 2);
        QCOMPARE(answers[0].userInfo.value(QStringLiteral("supportedRetryModes")).toStringList(),
                 (QStringList{QStringLiteral("automatic"), QStringLiteral("fromAudio")}));
    }

    // Through the real retry: an unknown record is not found (and no history change is announced); a
    // successful record without a recording cannot be retried, which is answered and announced.
    void retries_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QVariant>("requestID");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("announced");
        const QString unavailable =
            TessimarCore::LocalizedStrings::localized(QStringLiteral("error.historyRetryUnavailable"));
        QTest::newRow("record not found")
            << false << QVariant(QStringLiteral("r-2")) << "Record not found" << false;
        QTest::newRow("not found, no request identifier")
            << false << QVariant() << "Record not found" << false;
        QTest::newRow("retry unavailable") << true << QVariant(QStringLiteral("r-3")) << unavailable << true;
        QTest::newRow("unavailable, numeric request identifier")
            << true << QVariant(12) << unavailable << true;
    }
    void retries() {
        QFETCH(bool, stored);
        QFETCH(QVariant, requestID);
        QFETCH(QString, error);
        QFETCH(bool, announced);
        const auto handler = makeHandler();
        const QUuid id = stored ? insertRecord()->id : QUuid::createUuid();
        QVariantMap request{{QStringLiteral("recordID"), id.toString(QUuid::WithoutBraces)}};
        if (requestID.isValid())
            request.insert(QStringLiteral("requestID"), requestID);
        requestRetry(request);
        // The claim waits for the statistics lock off the event loop, so the result may come after a
        // request sent later.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::any_of(channels->received.begin(), channels->received.end(),
                                   [](const Received& answer) {
                                       return answer.name == AppConfig::transcriptionCompleteNotification() ||
                                              answer.userInfo.value(QStringLiteral("error")) ==
                                                  QStringLiteral("Record not found");
                                   });
            },
            20000));
        const QList<Received> answers = settle();
        QCOMPARE(answers.size(), announced ? 2 : 1);
        QCOMPARE(answers[0].name, AppConfig::historyRetryResultNotification());
        QVariantMap expected{{QStringLiteral("recordID"), CommonKit::uuidText(id)},
                             {QStringLiteral("success"), false},
                             {QStringLiteral("error"), error}};
        if (requestID.typeId() == QMetaType::QString)
            expected.insert(QStringLiteral("requestID"), requestID);
        QCOMPARE(answers[0].userInfo, expected);
        if (announced) {
            QCOMPARE(answers[1].name, AppConfig::transcriptionCompleteNotification());
            QCOMPARE(answers[1].userInfo,
                     (QVariantMap{{QStringLiteral("recordID"), CommonKit::uuidText(id)}}));
        }
        QVERIFY(!events.contains(QStringLiteral("refreshLastSuccessful")));
    }

    void malformedRequestsAreDropped_data() {
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::newRow("no record") << QVariantMap{{QStringLiteral("requestID"), QStringLiteral("r")}};
        QTest::newRow("not a UUID") << QVariantMap{{QStringLiteral("recordID"), QStringLiteral("record-1")}};
        QTest::newRow("numeric record") << QVariantMap{{QStringLiteral("recordID"), 12}};
    }
    void malformedRequestsAreDropped() {
        QFETCH(QVariantMap, userInfo);
        const auto handler = makeHandler();
        requestRetry(userInfo);
        QVERIFY(settle().isEmpty());
    }

    // A retry that succeeds: its change is committed with the counters, then the session refreshes, then
    // the result, then the history change; the mode comes from the request.
    void successfulRetry_data() {
        QTest::addColumn<QVariant>("retryMode");
        QTest::addColumn<HistoryRetryMode>("mode");
        QTest::newRow("from audio") << QVariant(QStringLiteral("fromAudio")) << HistoryRetryMode::fromAudio;
        QTest::newRow("capitals") << QVariant(QStringLiteral("FROMAUDIO")) << HistoryRetryMode::automatic;
        QTest::newRow("numeric") << QVariant(1) << HistoryRetryMode::automatic;
        QTest::newRow("missing") << QVariant() << HistoryRetryMode::automatic;
    }
    void successfulRetry() {
        QFETCH(QVariant, retryMode);
        std::optional<HistoryRetryMode> ranIn;
        const auto handler = makeHandler(
            [&ranIn](std::shared_ptr<TranscriptionRecord> record, std::shared_ptr<ModelContext> modelContext,
                     HistoryRetryMode mode, RefineRetryHelper::RecordMutationCommit commit) -> QCoro::Task<> {
                ranIn = mode;
                record->setEncryptedText(QStringLiteral("second try"));
                record->wordCount = 2;
                commit({}, [&] { modelContext->save(); });
                co_return;
            });
        const auto record = insertRecord();
        QVariantMap request{{QStringLiteral("recordID"), CommonKit::uuidText(record->id)},
                            {QStringLiteral("requestID"), QStringLiteral("r-9")}};
        if (retryMode.isValid())
            request.insert(QStringLiteral("retryMode"), retryMode);
        requestRetry(request);
        const QList<Received> answers = settle();
        QTEST(ranIn.value_or(HistoryRetryMode::automatic), "mode");
        QVERIFY(ranIn.has_value());
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers[0].userInfo,
                 (QVariantMap{{QStringLiteral("recordID"), CommonKit::uuidText(record->id)},
                              {QStringLiteral("success"), true},
                              {QStringLiteral("requestID"), QStringLiteral("r-9")}}));
        const qsizetype refreshed = events.indexOf(QStringLiteral("refreshLastSuccessful"));
        QVERIFY(refreshed >= 0);
        QVERIFY(events.indexOf(QStringLiteral("lifetimeRecovery")) < refreshed);
        QVERIFY(refreshed < events.indexOf(AppConfig::historyRetryResultNotification()));
        QVERIFY(events.indexOf(AppConfig::historyRetryResultNotification()) <
                events.indexOf(AppConfig::transcriptionCompleteNotification()));
        ModelContext fresh(container);
        const auto stored = fresh.fetch<TranscriptionRecord>();
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(stored[0]->decryptedText(), QStringLiteral("second try"));
    }

    // The whole exchange with the real retry: a failed record's transcript is refined again by the refine
    // stand-in, the record is saved as a success with its effect on the counters, and the main program
    // hears the result and the changed record.
    void aFailedRecordIsRefinedAgainThroughTheRealRetry() {
        RefineService refine;
        refine.answer(200, QStringLiteral("First try refined"));
        const auto handler = makeHandler({}, [&refine](HistoryRetryHandler::Configuration& configuration) {
            configuration.retryServices.refine =
                [client = refine.client.get()](CommonAuth::DictationRefineRequest request) {
                    return client->refine(std::move(request));
                };
            configuration.retryServices.statsLockURL = configuration.statsLockURL;
        });
        const auto record = insertRecord(QStringLiteral("error"));
        requestRetry({{QStringLiteral("recordID"), CommonKit::uuidText(record->id)},
                      {QStringLiteral("requestID"), QStringLiteral("r-real")}});
        QVERIFY(QTest::qWaitFor(
            [&] { return events.contains(AppConfig::transcriptionCompleteNotification()); }, 20000));
        QList<Received> answers = settle();
        answers.removeIf([](const Received& notification) {
            return notification.name == AppConfig::statsChangedNotification();
        });
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers[0].name, AppConfig::historyRetryResultNotification());
        QCOMPARE(answers[0].userInfo,
                 (QVariantMap{{QStringLiteral("recordID"), CommonKit::uuidText(record->id)},
                              {QStringLiteral("success"), true},
                              {QStringLiteral("requestID"), QStringLiteral("r-real")}}));
        QCOMPARE(answers[1].name, AppConfig::transcriptionCompleteNotification());
        QCOMPARE(refine.backEnd.requestCount(RefineService::refineRoute), 1);
        QVERIFY(refine.backEnd.requests(RefineService::refineRoute).first().body.contains("first try"));
        QVERIFY(events.contains(QStringLiteral("refreshLastSuccessful")));
        ModelContext fresh(container);
        const auto stored = fresh.fetch<TranscriptionRecord>();
        QCOMPARE(stored.size(), std::size_t(1));
        QVERIFY(!stored[0]->status);
        QCOMPARE(stored[0]->refinedText, std::optional(QStringLiteral("First try refined")));
        QCOMPARE(stored[0]->wordCount, 3);
    }

    // Two retries requested back to back both run, and each result carries its own request identifier.
    void retriesAreNotSerialised() {
        std::vector<std::shared_ptr<CommonKit::Completion<bool>>> pending;
        const auto handler = makeHandler(
            [&pending](std::shared_ptr<TranscriptionRecord>, std::shared_ptr<ModelContext>, HistoryRetryMode,
                       RefineRetryHelper::RecordMutationCommit) -> QCoro::Task<> {
                auto done = std::make_shared<CommonKit::Completion<bool>>();
                pending.push_back(done);
                const bool succeeded = co_await CommonKit::awaitCompletion(done);
                if (!succeeded)
                    throw RefineRetryError(RefineRetryError::Code::emptyTranscription);
            });
        const auto first = insertRecord();
        const auto second = insertRecord();
        requestRetry({{QStringLiteral("recordID"), CommonKit::uuidText(first->id)},
                      {QStringLiteral("requestID"), QStringLiteral("a")}});
        requestRetry({{QStringLiteral("recordID"), CommonKit::uuidText(second->id)},
                      {QStringLiteral("requestID"), QStringLiteral("b")}});
        QVERIFY(QTest::qWaitFor([&] { return pending.size() == 2; }, 20000));
        pending[1]->resolve(false);
        pending[0]->resolve(true);
        QList<Received> answers = settle();
        answers.removeIf([](const Received& notification) {
            return notification.name != AppConfig::historyRetryResultNotification();
        });
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers[0].userInfo.value(QStringLiteral("requestID")).toString(), QStringLiteral("b"));
        QCOMPARE(answers[0].userInfo.value(QStringLiteral("error")).toString(),
                 TessimarCore::LocalizedStrings::localized(QStringLiteral("error.noSpeechDetected")));
        QCOMPARE(answers[1].userInfo.value(QStringLiteral("requestID")).toString(), QStringLiteral("a"));
        QCOMPARE(answers[1].userInfo.value(QStringLiteral("success")).toBool(), true);
    }

    // Another bus client's requests are not heard.
    void requestsFromAnotherClientChangeNothing() {
        const auto handler = makeHandler();
        const auto record = insertRecord();
        ForeignBusClient bystander(QStringLiteral("bystander"));
        QVERIFY(bystander.post(AppConfig::historyRetryRequestNotification(), {},
                               {{QStringLiteral("recordID"), CommonKit::uuidText(record->id)}}));
        QVERIFY(bystander.post(AppConfig::historyRetryCapabilityRequestNotification(), {},
                               {{QStringLiteral("requestID"), QStringLiteral("x")}}));
        QVERIFY(settle().isEmpty());
    }
};

ORVO_TEST_MAIN(tst_HistoryRetryHandler)
#include "tst_HistoryRetryHandler.moc"
