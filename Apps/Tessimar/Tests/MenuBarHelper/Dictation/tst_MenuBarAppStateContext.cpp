#include "SessionFixture.h"

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <CommonAuth/SharedSession.h>
#include <CommonKit/BundleInfo.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/InternationalRouting.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Dictionary/DictionaryTermsCache.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationEditSelection.h>
#include <Dictation/DictationHistorySaving.h>
#include <Dictation/SessionDictionary.h>
#include <Services/CorrectionBatchSubmitter.h>
#include <Services/ExtractCorrectionAPIClient.h>
#include <Services/FieldCapabilityCache.h>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;
using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::DictationContext;
using OrvoKeyboard::InputContext;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::ModelContainer;
using OrvoKeyboard::ModelContext;
using OrvoKeyboard::TranscriptionRecord;

namespace {

// Records every prediction it is given.
class RecordingCapabilityCache : public FieldCapabilityCache {
public:
    void recordPrediction(const FieldCapabilityKey& key, const FieldCapability& capability) override {
        predictions.append({key, capability});
    }
    QList<std::pair<FieldCapabilityKey, FieldCapability>> predictions;
};

// A history record as the store keeps it, `status` absent for a success. The transcript stays plain, as
// records of earlier versions keep it.
struct StoredRecord {
    QString text;
    std::optional<QString> refinedText;
    std::optional<QString> editedText;
    std::optional<QString> status;
    // Seconds before a fixed moment.
    int age = 0;
};
using StoredRecords = QList<StoredRecord>;

const QDateTime moment = QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);

// A real store in a folder of the test's own.
struct HistoryStore {
    QTemporaryDir folder;
    QString personalPath = folder.filePath(QStringLiteral("personal.sqlite"));
    std::shared_ptr<ModelContainer> container = OrvoKeyboard::DatabaseMigrator::openFullContainer(
        personalPath, folder.filePath(QStringLiteral("cache.sqlite")));

    std::vector<std::shared_ptr<TranscriptionRecord>> save(const StoredRecords& records) const {
        ModelContext writer(container);
        std::vector<std::shared_ptr<TranscriptionRecord>> saved;
        for (const StoredRecord& spec : records) {
            auto record = std::make_shared<TranscriptionRecord>(
                QUuid::createUuid(), spec.text, spec.refinedText, QStringLiteral("Direct"), std::nullopt, 2.0,
                QStringLiteral("dictation"), std::nullopt);
            record->editedText = spec.editedText;
            record->status = spec.status;
            if (spec.status)
                record->errorReason = QStringLiteral("error.networkTimeout");
            record->createdAt = moment.addSecs(-spec.age);
            writer.insert(record);
            saved.push_back(record);
        }
        writer.save();
        return saved;
    }
};

} // namespace

Q_DECLARE_METATYPE(StoredRecords)

class tst_MenuBarAppStateContext : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Bus names of this program's own: the real ones belong to the tests that start the helper.
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.context%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
    }

    void cleanup() {
        TestSupport::CapturingLog::uninstall();
        drainEvents();
    }

    void overrideCollectorReplacesTheSharedOne() {
        int shared = 0;
        std::vector<std::pair<bool, AppConfig::ContextLevel>> asked;
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.contextCollection = [&](bool, AppConfig::ContextLevel,
                                              bool) -> QCoro::Task<DictationContext> {
            ++shared;
            co_return {};
        };
        collaborators.recordingContextCollector =
            [&](bool skip, AppConfig::ContextLevel level) -> QCoro::Task<DictationContext> {
            asked.emplace_back(skip, level);
            DictationContext context;
            context.bundleId = QStringLiteral("org.example.override");
            co_return context;
        };
        const auto session = makeSession(std::move(collaborators));
        const DictationContext context = TestSupport::await(
            session->contexts().collectDictationContext(false, AppConfig::ContextLevel::surrounding));
        QCOMPARE(context.bundleId, QStringLiteral("org.example.override"));
        QCOMPARE(asked, (std::vector<std::pair<bool, AppConfig::ContextLevel>>{
                            {false, AppConfig::ContextLevel::surrounding}}));
        QCOMPARE(shared, 0);
        QVERIFY(!session->contexts().currentContext());
    }

    void selectedTextIsReadOnlyWhenVoiceEditCanUseIt_data() {
        QTest::addColumn<bool>("implicitEdit");
        QTest::addColumn<bool>("voiceInput");
        QTest::addColumn<bool>("voiceEdit");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("all on") << true << true << true << true;
        QTest::newRow("voice edit off") << true << true << false << false;
        QTest::newRow("voice input off") << true << false << true << false;
        QTest::newRow("implicit edit off") << false << true << true << false;
    }
    void selectedTextIsReadOnlyWhenVoiceEditCanUseIt() {
        QFETCH(bool, implicitEdit);
        QFETCH(bool, voiceInput);
        QFETCH(bool, voiceEdit);
        std::optional<bool> allowedSelectedText;
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.shortcutConfiguration = [=] {
            TessimarCore::ShortcutConfiguration configuration =
                TessimarCore::ShortcutConfiguration::defaultConfiguration();
            configuration.voiceInputEnabled = voiceInput;
            configuration.voiceEditEnabled = voiceEdit;
            return configuration;
        };
        collaborators.contextCollection = [&](bool, AppConfig::ContextLevel,
                                              bool allowSelectedText) -> QCoro::Task<DictationContext> {
            allowedSelectedText = allowSelectedText;
            co_return {};
        };
        const auto session = makeSession(std::move(collaborators));
        session->editSelection().setAllowsImplicitSelectionEdit(implicitEdit);
        TestSupport::await(
            session->contexts().collectDictationContext(true, AppConfig::ContextLevel::cursor));
        QTEST(allowedSelectedText.value(), "allowed");
    }

    void clearingWithoutASelectionWritesNothing() {
        const auto session = makeSession();
        DictationContext context;
        context.bundleId = QStringLiteral("org.example.editor");
        session->contexts().setCurrentContext(context);
        session->contexts().clearCurrentContextSelectedText();
        QCOMPARE(session->contexts().currentContext(), std::optional(context));
        QVERIFY(!session->contexts().currentContext()->inputContext);
        session->contexts().setCurrentContext(std::nullopt);
        session->contexts().clearCurrentContextSelectedText();
        QVERIFY(!session->contexts().currentContext());
    }

    void contextPredictsTheFieldCapability_data() {
        QTest::addColumn<std::optional<InputContext>>("input");
        QTest::addColumn<std::optional<QString>>("role");
        QTest::addColumn<std::optional<QString>>("signature");
        InputContext field;
        field.elementRole = QStringLiteral("AXTextArea");
        field.domClasses = QStringLiteral("abc");
        InputContext plain;
        QTest::newRow("no input context: the bundle identifier alone")
            << std::optional<InputContext>() << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("role and DOM classes")
            << std::optional(field) << std::optional(QStringLiteral("AXTextArea"))
            << std::optional(QStringLiteral("ba7816bf8f01cfea"));
        QTest::newRow("input context without either")
            << std::optional(plain) << std::optional<QString>() << std::optional<QString>();
    }
    void contextPredictsTheFieldCapability() {
        QFETCH(std::optional<InputContext>, input);
        QFETCH(std::optional<QString>, role);
        QFETCH(std::optional<QString>, signature);
        const auto cache = std::make_shared<RecordingCapabilityCache>();
        const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-17T09:00:00Z"), Qt::ISODate);
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.fieldCapabilityCache = cache;
        collaborators.now = [now] { return now; };
        const auto session = makeSession(std::move(collaborators));
        DictationContext context;
        context.bundleId = QStringLiteral("org.example.editor");
        context.inputContext = input;

        session->contexts().setCurrentContext(context);
        session->contexts().setCurrentContext(std::nullopt);

        QCOMPARE(cache->predictions.size(), 1);
        const auto& [key, capability] = cache->predictions.first();
        QCOMPARE(key, (FieldCapabilityKey{QStringLiteral("org.example.editor"), role, signature}));
        QCOMPARE(capability.schemaVersion, qint64(1));
        QCOMPARE(capability.classifierVersion, QStringLiteral("1.0"));
        QCOMPARE(capability.platform, FieldCapability::Platform::linux);
        QCOMPARE(capability.source, CapabilitySource::predictedOnly);
        QCOMPARE(capability.predictedAt, std::optional(now));
        QVERIFY(!capability.observedAt);
        QCOMPARE(capability.observationSamples, qint64(0));
    }

    // From the press until capture runs the start's prediction stays in memory: the settings file is
    // written once the recording started, or once the start ended without one.
    void aStartsPredictionIsStoredOnceItsCaptureRunsOrItEnds_data() {
        QTest::addColumn<bool>("captureRuns");
        QTest::newRow("capture runs") << true;
        QTest::newRow("the start is cancelled") << false;
    }
    void aStartsPredictionIsStoredOnceItsCaptureRunsOrItEnds() {
        QFETCH(bool, captureRuns);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("capabilities.conf"));
        const auto cache =
            std::make_shared<FieldCapabilityCache>(std::make_shared<CommonSettings::UserDefaults>(path));
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.fieldCapabilityCache = cache;
        const auto session = makeSession(std::move(collaborators));
        TessimarCore::AppStateMachine& machine = session->stateMachine();
        machine.setSideEffects(nullptr);
        machine.setTimerStarter([](QTimer&) {});
        const auto stored = [&path] {
            return FieldCapabilityCache(std::make_shared<CommonSettings::UserDefaults>(path)).records();
        };

        machine.send(TessimarCore::AppEvent::HandsFreeKeyDown{});
        QVERIFY(machine.state().isInitializing());
        DictationContext context;
        context.bundleId = QStringLiteral("org.example.editor");
        session->contexts().setCurrentContext(context);
        const FieldCapabilityKey key = DictationContexts::fieldCapabilityKey(context);
        QVERIFY(cache->capability(key));
        QVERIFY(stored().isEmpty());

        if (captureRuns)
            QVERIFY(machine.sendRecordingStarted(*machine.activeRecordingPreparationGeneration()));
        else
            machine.send(TessimarCore::AppEvent::EscapeKeyDown{});
        QVERIFY(!machine.state().isInitializing());
        QTRY_COMPARE(stored().value(key), *cache->capability(key));
    }

    void signatureIsAbsentForNoClasses() {
        QVERIFY(!FieldCapabilityKey::signature(std::nullopt));
        QVERIFY(!FieldCapabilityKey::signature(QString()));
    }

    // The schedule wakes after 60 s, then every 1,800 s; a second start leaves one schedule running.
    void automaticDictionaryScheduleKeepsOneTask() {
        ScriptedSleeps sleeps;
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.sleep = sleeps.sleep();
        const auto session = makeSession(std::move(collaborators));
        session->dictionary().startAutoDictionaryBackgroundTimer();
        QTRY_COMPARE(sleeps.requests().size(), 1U);
        QCOMPARE(sleeps.requests()[0].duration, 60000ms);
        sleeps.wake(0);
        QTRY_COMPARE(sleeps.requests().size(), 2U);
        QCOMPARE(sleeps.requests()[1].duration, 1800000ms);

        session->dictionary().startAutoDictionaryBackgroundTimer();
        QTRY_COMPARE(sleeps.requests().size(), 3U);
        QVERIFY(sleeps.requests()[1].token.isCancelled());
        QCOMPARE(sleeps.requests()[2].duration, 60000ms);
        QTest::qWait(10);
        QCOMPARE(sleeps.requests().size(), 3U); // the cancelled schedule ended instead of sleeping again
    }

    // Attaching the store builds the correction submitter over it: its client goes to the edge address
    // when international routing is on at that moment and keeps that address when routing changes later;
    // the next attach follows the switch again. The client and its insert callback use the process's
    // shared services and the session's own dictionary cache.
    void theCorrectionSubmitterFollowsRoutingWhenTheStoreIsAttached_data() {
        QTest::addColumn<bool>("routed");
        QTest::addRow("routing on") << true;
        QTest::addRow("routing off") << false;
    }
    void theCorrectionSubmitterFollowsRoutingWhenTheStoreIsAttached() {
        QFETCH(bool, routed);
        QVERIFY(AppConfig::acceleratedAPIBaseURL() != AppConfig::acceleratedAPIBaseURLEdge());
        bool flag = routed;
        OrvoKeyboard::InternationalRouting::setFeatureFlagReader([&flag](const QString& name) {
            return name == OrvoKeyboard::InternationalRouting::featureFlagKey ? QVariant(flag) : QVariant();
        });
        const auto restoreRouting =
            qScopeGuard([] { OrvoKeyboard::InternationalRouting::setFeatureFlagReader({}); });
        const auto addressFor = [](bool edge) {
            return edge ? AppConfig::acceleratedAPIBaseURLEdge() : AppConfig::acceleratedAPIBaseURL();
        };
        HistoryStore store;
        const auto log = TestSupport::CapturingLog::install();
        const auto count = [&log](const char* reason) {
            return log->count(
                QStringLiteral("Dictionary refreshed: 0 terms (%1)").arg(QLatin1String(reason)));
        };
        const auto session = makeSession();
        QVERIFY(!session->dictionary().autoDictionarySubmitter());
        session->configure(std::make_shared<ModelContext>(store.container), store.container, nullptr);

        const auto submitter = session->dictionary().autoDictionarySubmitter();
        QVERIFY(submitter);
        QCOMPARE(submitter->modelContainer(), store.container);
        QCOMPARE(submitter->clientVersion(), std::optional(QStringLiteral("1.0.0")));
        const auto& client = *submitter->apiClient();
        QCOMPARE(client.baseURL(), addressFor(routed));
        QCOMPARE(&client.session(), &CommonAuth::sharedSession());
        QCOMPARE(&client.authClient(), &CommonAuth::AuthClient::shared());
        QCOMPARE(&client.responseDetailCapabilityResolver(),
                 &CommonAuth::ResponseDetailCapabilityResolver::shared());

        flag = !routed;
        QCOMPARE(submitter->apiClient()->baseURL(), addressFor(routed));

        // The insert callback reloads the session's terms.
        QTRY_COMPARE(count("helper launch"), 1);
        submitter->onTermsInserted()();
        QTRY_COMPARE(count("auto-dict insert"), 1);

        session->configure(std::make_shared<ModelContext>(store.container), store.container, nullptr);
        QVERIFY(session->dictionary().autoDictionarySubmitter() != submitter);
        QCOMPARE(session->dictionary().autoDictionarySubmitter()->apiClient()->baseURL(),
                 addressFor(!routed));
        // The first attach's cache is gone with the second attach, and its callback with it does nothing.
        QTRY_COMPARE(count("helper launch"), 2);
        submitter->onTermsInserted()();
        QTest::qWait(50);
        QCOMPARE(count("auto-dict insert"), 1);
    }

    void lastSuccessfulTranscriptionIsTheNewestRecordWithoutStatus_data() {
        QTest::addColumn<StoredRecords>("records");
        // Index of the expected record; -1 for none.
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("text");
        const std::optional<QString> error = QStringLiteral("error");
        QTest::newRow("empty store") << StoredRecords{} << -1 << "";
        QTest::newRow("newest of two successes")
            << StoredRecords{{"older", "Older.", {}, {}, 60}, {"newer", "Newer.", {}, {}, 5}} << 1
            << "Newer.";
        QTest::newRow("newest is a failure")
            << StoredRecords{{"kept", "Kept.", {}, {}, 60}, {"failed", {}, {}, error, 5}} << 0 << "Kept.";
        QTest::newRow("only failures")
            << StoredRecords{{"a", {}, {}, error, 60}, {"b", {}, {}, QStringLiteral("cancelled"), 5}} << -1
            << "";
        QTest::newRow("edited text shown")
            << StoredRecords{{"raw", "Refined.", "Edited by hand.", {}, 5}} << 0 << "Edited by hand.";
        QTest::newRow("raw text when nothing else")
            << StoredRecords{{"only the raw words", {}, {}, {}, 5}} << 0 << "only the raw words";
    }
    // Attaching the store fills the value at once; later refreshes follow what was saved.
    void lastSuccessfulTranscriptionIsTheNewestRecordWithoutStatus() {
        QFETCH(StoredRecords, records);
        QFETCH(int, expected);
        HistoryStore store;
        const auto saved = store.save(records);
        const auto session = makeSession();
        session->configure(std::make_shared<ModelContext>(store.container), store.container, nullptr);
        const auto& value = session->lastSuccessfulTranscription();
        QCOMPARE(value.has_value(), expected >= 0);
        if (expected < 0)
            return;
        QCOMPARE(value->recordID, saved.at(expected)->id);
        QTEST(value->text, "text");
        QCOMPARE(value->createdAt, saved.at(expected)->createdAt);
    }

    // The query reads only what was saved: a change still pending in the session's context is not seen,
    // and a refresh that finds the same record notifies nobody.
    void lastSuccessfulTranscriptionIgnoresUnsavedChanges() {
        HistoryStore store;
        const auto first = store.save({{"first", "First.", {}, {}, 60}}).front();
        const auto session = makeSession();
        const auto context = std::make_shared<ModelContext>(store.container);
        session->configure(context, store.container, nullptr);
        QCOMPARE(session->lastSuccessfulTranscription()->recordID, first->id);

        QSignalSpy changed(session.get(), &MenuBarAppState::lastSuccessfulTranscriptionChanged);
        auto pending = std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("pending"), QStringLiteral("Pending."),
            QStringLiteral("Direct"), std::nullopt, 1.0, std::nullopt, std::nullopt);
        context->insert(pending);
        session->historySaving().refreshLastSuccessfulTranscription();
        QCOMPARE(session->lastSuccessfulTranscription()->recordID, first->id);
        QCOMPARE(changed.size(), 0);

        context->save();
        session->historySaving().refreshLastSuccessfulTranscription();
        QCOMPARE(session->lastSuccessfulTranscription()->recordID, pending->id);
        QCOMPARE(session->lastSuccessfulTranscription()->text, QStringLiteral("Pending."));
        QCOMPARE(changed.size(), 1);

        // Deleting it elsewhere takes the value back to the earlier record.
        ModelContext other(store.container);
        for (const auto& record : other.fetch<TranscriptionRecord>()) {
            if (record->id == pending->id)
                other.remove(record);
        }
        other.save();
        session->historySaving().refreshLastSuccessfulTranscription();
        QCOMPARE(session->lastSuccessfulTranscription()->recordID, first->id);
        QCOMPARE(changed.size(), 2);
    }

    // Before a store is attached nothing is read; a store that cannot be read is logged and the value
    // stays what it was.
    void lastSuccessfulTranscriptionSurvivesAnUnreadableStore() {
        HistoryStore store;
        const auto first = store.save({{"first", "First.", {}, {}, 60}}).front();
        const auto session = makeSession();
        session->historySaving().refreshLastSuccessfulTranscription();
        QVERIFY(!session->lastSuccessfulTranscription());
        session->configure(std::make_shared<ModelContext>(store.container), store.container, nullptr);
        QCOMPARE(session->lastSuccessfulTranscription()->recordID, first->id);

        // A folder where the store file was: no new connection can read it.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(store.personalPath + suffix);
        QVERIFY(QDir().mkdir(store.personalPath));
        const auto log = TestSupport::CapturingLog::install();
        QSignalSpy changed(session.get(), &MenuBarAppState::lastSuccessfulTranscriptionChanged);
        session->historySaving().refreshLastSuccessfulTranscription();
        QCOMPARE(log->countContaining(QStringLiteral("Failed to refresh last successful transcription: ")),
                 1);
        QCOMPARE(session->lastSuccessfulTranscription()->recordID, first->id);
        QCOMPARE(changed.size(), 0);
    }

    // Attaching the store brings the dictionary collaborators and loads the terms; a dictionary change
    // from the main program reloads them only from then on.
    void configureAttachesTheDictionary() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        QTemporaryDir folder;
        const auto container = OrvoKeyboard::DatabaseMigrator::openFullContainer(
            folder.filePath(QStringLiteral("personal.sqlite")),
            folder.filePath(QStringLiteral("cache.sqlite")));
        const auto main =
            claimChannel(InterProcessChannel::Role::mainApplication, QStringLiteral("context-main"));
        QVERIFY(main);
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.channel =
            claimChannel(InterProcessChannel::Role::helperApplication, QStringLiteral("context-helper"));
        QVERIFY(collaborators.channel);
        const auto session = makeSession(std::move(collaborators));
        const auto log = TestSupport::CapturingLog::install();

        QVERIFY(main->post(AppConfig::dictionaryUpdatedNotification()));
        QTest::qWait(200);
        QVERIFY(!log->contains(QStringLiteral("Loaded 0 dictionary terms")));

        session->dictionary().setTerms({QStringLiteral("stale")});
        session->configure(std::make_shared<OrvoKeyboard::ModelContext>(container), container, nullptr);
        QVERIFY(log->contains(QStringLiteral("MenuBarAppState configured with ModelContext")));
        QVERIFY(session->modelContext());
        QVERIFY(session->dictionary().termsCache());
        QVERIFY(session->dictionary().autoDictionarySubmitter());
        QCOMPARE(session->dictionary().autoDictionarySubmitter()->apiClient()->baseURL(),
                 AppConfig::acceleratedAPIBaseURL());
        QVERIFY(session->dictionary().autoDictionaryTimerTask());
        QTRY_VERIFY(session->dictionary().terms().isEmpty());
        QVERIFY(log->contains(QStringLiteral("Dictionary refreshed: 0 terms (helper launch)")));

        QVERIFY(main->post(AppConfig::dictionaryUpdatedNotification()));
        QTRY_VERIFY(log->contains(QStringLiteral("Loaded 0 dictionary terms")));
    }
};

ORVO_TEST_MAIN(tst_MenuBarAppStateContext)
#include "tst_MenuBarAppStateContext.moc"
