#include "DictationStore.h"
#include "RefineStandIn.h"
#include "StopFixture.h"

#include <CommonAuth/LLMProxyError.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/CancellationToken.h>
#include <CommonLLM/LLMClient.h>
#include <CommonLLM/LLMError.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Models/RefineModelOption.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QProcess>
#include <QTimer>

#include <Models/RefineRetryError.h>
#include <Services/RefineRetryHelper.h>
#include <Services/RefineRetrySteps.h>
#include <Services/TranscriptionRecordRetrySnapshot.h>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using OrvoKeyboard::ModelContext;
using OrvoKeyboard::TranscriptionRecord;
using OrvoKeyboard::FieldEncryptor::decrypt;
using TestSupport::StandInReply;
using Effect = HistoryRetryStatsEffect;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::HistoryRetryMode)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::HistoryRetryStatsEffect)
Q_DECLARE_METATYPE(TestSupport::StandInReply)
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

const QByteArray recordingBytes = QByteArray("OggS kept recording bytes").repeated(40);

// A history record as the store keeps it.
struct Stored {
    QString transcript = QStringLiteral("hello there");
    std::optional<QString> status;
    qint64 wordCount = 2;
    bool recording = true;
    QString mode = QStringLiteral("Direct");
    std::optional<QString> recordingMode = QStringLiteral("dictation");
    std::optional<QString> translation;
};

// How a retry ended.
struct Outcome {
    bool done = false;
    std::optional<Effect> effect;
    std::exception_ptr error;

    QString errorText() const { return error ? CommonKit::describeError(error) : QString(); }
};

QJsonObject chatAnswer(const QString& text, const std::optional<QString>& language = std::nullopt) {
    QJsonObject completion = TestSupport::StandInLLMProxy::completion(text);
    if (!language)
        return completion;
    QJsonArray choices = completion.value(QStringLiteral("choices")).toArray();
    QJsonObject choice = choices.at(0).toObject();
    QJsonObject message = choice.value(QStringLiteral("message")).toObject();
    message.insert(QStringLiteral("annotations"),
                   QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("audio_info")},
                                          {QStringLiteral("language"), *language}}});
    choice.insert(QStringLiteral("message"), message);
    choices.replace(0, choice);
    completion.insert(QStringLiteral("choices"), choices);
    return completion;
}

// Every stored column of a record, in the store's order.
QVariantList storedValues(const TranscriptionRecord& record) {
    const auto& entity = TranscriptionRecord::entity();
    QVariantList values;
    for (qsizetype i = 0; i < entity.attributes().size(); ++i)
        values.append(entity.storedValue(&record, i));
    return values;
}

QString words(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("word"));
    return list.join(QLatin1Char(' '));
}

} // namespace

Q_DECLARE_METATYPE(Stored)
Q_DECLARE_METATYPE(std::optional<QString>)

// The retry of one history record against a real store, the refine stand-in and the speech stand-ins.
class tst_RefineRetryHelper : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationStore> history;
    std::shared_ptr<ModelContext> context;
    std::unique_ptr<RefineService> refine;
    std::unique_ptr<StopTesting::StopHarness> speech;
    QList<Effect> commits;
    // Commits from this one on fail.
    int failingCommit = 0;
    // This commit alone fails.
    int onlyFailingCommit = 0;
    // Runs once, as the retry asks for its refinement.
    std::function<void()> duringRefine;

    RefineRetryHelper::Services services() {
        RefineRetryHelper::Services services;
        CommonAuth::RefineClient* client = refine->client.get();
        services.refine = [this, client](CommonAuth::DictationRefineRequest request) {
            if (duringRefine)
                std::exchange(duringRefine, {})();
            return client->refine(std::move(request));
        };
        services.makeTranscriptionService = [] {
            return std::make_unique<TessimarCore::LLMTranscriptionService>(
                CommonLLM::LLMClient::shared(), TessimarCore::AudioRecorder::Format::ogg);
        };
        services.statsLockURL = history->lockPath();
        return services;
    }

    RefineRetryHelper::RecordMutationCommit commit() {
        return [this](const Effect& effect, const std::function<void()>& save) {
            commits.append(effect);
            if ((failingCommit && commits.size() >= failingCommit) || commits.size() == onlyFailingCommit)
                throw RefineRetryError(RefineRetryError::Code::localized, QStringLiteral("commit failed"));
            save();
        };
    }

    std::shared_ptr<TranscriptionRecord> store(const Stored& spec) {
        auto record = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), spec.transcript,
                                                            std::nullopt, spec.mode, QStringLiteral("en"),
                                                            3.0, spec.recordingMode, spec.translation);
        record->setEncryptedText(spec.transcript);
        record->status = spec.status;
        record->wordCount = spec.wordCount;
        record->refinedText = spec.status ? std::nullopt : std::optional(spec.transcript);
        if (spec.status)
            record->errorReason = QStringLiteral("error.network");
        record->appBundleId = QStringLiteral("org.example.editor");
        record->updatedAt = QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);
        if (spec.recording) {
            const auto saved =
                TestSupport::await(TessimarCore::RecordingHistoryManager::shared().saveAudioFileInBackground(
                    recordingBytes, 3000, QStringLiteral("ogg")));
            record->audioFilename = OrvoKeyboard::FieldEncryptor::encrypt(saved->filename);
            record->audioFileType = OrvoKeyboard::FieldEncryptor::encrypt(QStringLiteral("audio/ogg"));
        }
        history->save(record);
        return DictationStore::fetch(record->id, *context);
    }

    std::shared_ptr<Outcome> start(const std::shared_ptr<TranscriptionRecord>& record, HistoryRetryMode mode,
                                   CommonKit::CancellationToken cancel = {}) {
        auto outcome = std::make_shared<Outcome>();
        [](QCoro::Task<Effect> retry, std::shared_ptr<Outcome> into) -> QCoro::Task<> {
            try {
                into->effect = co_await std::move(retry);
            } catch (...) {
                into->error = std::current_exception();
            }
            into->done = true;
        }(RefineRetryHelper::retry(record, context, mode, commit(), services(), cancel), outcome);
        return outcome;
    }
    std::shared_ptr<Outcome> run(const std::shared_ptr<TranscriptionRecord>& record, HistoryRetryMode mode) {
        const auto outcome = start(record, mode);
        if (!speech->advanceUntil([&] { return outcome->done; }, 120s))
            outcome->error = std::make_exception_ptr(std::runtime_error("the retry did not end"));
        return outcome;
    }

    qsizetype refineRequests() const { return refine->backEnd.requestCount(RefineService::refineRoute); }
    qsizetype recognitions() const { return speech->chats().size(); }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.refineretry"),
             QStringLiteral("2.4.0"),
             QStringLiteral("1"),
             {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
    }

    void init() {
        history = std::make_unique<DictationStore>();
        context = std::make_shared<ModelContext>(history->container());
        speech = std::make_unique<StopTesting::StopHarness>();
        speech->llmProxy.setAnswerText(words(4));
        refine = std::make_unique<RefineService>();
        refine->answer(200, QStringLiteral("Refined text"));
        commits.clear();
        failingCommit = 0;
        onlyFailingCommit = 0;
        duringRefine = {};
    }

    void cleanup() {
        refine.reset();
        speech.reset();
        context.reset();
        history.reset();
    }

    // Which way a retry goes, and what it asks of the services.
    void pathChoice_data() {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<HistoryRetryMode>("mode");
        QTest::addColumn<qsizetype>("refines");
        QTest::addColumn<qsizetype>("recognised");
        QTest::addColumn<bool>("unavailable");
        const std::optional<QString> failed = QStringLiteral("error");
        QTest::addRow("a failed record with a transcript is refined again")
            << Stored{.status = failed} << HistoryRetryMode::automatic << qsizetype(1) << qsizetype(0)
            << false;
        QTest::addRow("a failed record with a blank transcript is transcribed again")
            << Stored{.transcript = QStringLiteral(" \n "), .status = failed} << HistoryRetryMode::automatic
            << qsizetype(1) << qsizetype(1) << false;
        QTest::addRow("a successful record is transcribed again from its recording")
            << Stored{} << HistoryRetryMode::fromAudio << qsizetype(1) << qsizetype(1) << false;
        QTest::addRow("an edit record is not retried from its recording")
            << Stored{.recordingMode = QStringLiteral("edit")} << HistoryRetryMode::fromAudio << qsizetype(0)
            << qsizetype(0) << true;
        QTest::addRow("a record without a recording is not retried from it")
            << Stored{.recording = false} << HistoryRetryMode::fromAudio << qsizetype(0) << qsizetype(0)
            << true;
        QTest::addRow("a successful record is not retried automatically")
            << Stored{} << HistoryRetryMode::automatic << qsizetype(0) << qsizetype(0) << true;
    }
    void pathChoice() {
        QFETCH(Stored, stored);
        QFETCH(HistoryRetryMode, mode);
        QFETCH(bool, unavailable);
        const auto record = store(stored);
        const auto outcome = run(record, mode);
        QTEST(refineRequests(), "refines");
        QTEST(recognitions(), "recognised");
        if (unavailable) {
            QCOMPARE(outcome->errorText(), TessimarCore::LocalizedStrings::localized(
                                               QStringLiteral("error.historyRetryUnavailable")));
            QVERIFY(commits.isEmpty());
            return;
        }
        QVERIFY2(!outcome->error, qPrintable(outcome->errorText()));
        const TranscriptionRecord saved = history->reread(record->id);
        QVERIFY(!saved.status);
        QCOMPARE(saved.refinedText.value_or(QStringLiteral("<none>")), QStringLiteral("Refined text"));
        QCOMPARE(saved.wordCount, 2);
        const HistoryStatsContribution now{3.0, 2, OrvoKeyboard::HistoryRecordingMode::dictation};
        const Effect expected = stored.status ? Effect{Effect::AddSuccessfulRecord{now}}
                                              : Effect{Effect::ReplaceSuccessfulRecord{now, now}};
        QCOMPARE(outcome->effect, std::optional(expected));
        QCOMPARE(commits, QList{expected});
    }

    void statsEffect_data() {
        QTest::addColumn<bool>("wasSuccess");
        QTest::addColumn<bool>("successNow");
        QTest::addColumn<bool>("snapshot");
        QTest::addColumn<Effect>("effect");
        const HistoryStatsContribution before{3.0, 10, OrvoKeyboard::HistoryRecordingMode::dictation};
        const HistoryStatsContribution now{3.0, 12, OrvoKeyboard::HistoryRecordingMode::dictation};
        QTest::addRow("a success that stays one with its snapshot replaces")
            << true << true << true << Effect{Effect::ReplaceSuccessfulRecord{before, now}};
        QTest::addRow("a success that stays one without a snapshot changes nothing")
            << true << true << false << Effect{};
        QTest::addRow("a success that failed changes nothing") << true << false << true << Effect{};
        QTest::addRow("a failure that succeeded adds")
            << false << true << false << Effect{Effect::AddSuccessfulRecord{now}};
        QTest::addRow("a failure that succeeded adds whatever the snapshot")
            << false << true << true << Effect{Effect::AddSuccessfulRecord{now}};
        QTest::addRow("a failure that failed again changes nothing") << false << false << false << Effect{};
    }
    void statsEffect() {
        QFETCH(bool, wasSuccess);
        QFETCH(bool, successNow);
        QFETCH(bool, snapshot);
        TranscriptionRecord record(QUuid::createUuid(), words(10), std::nullopt, QStringLiteral("Direct"),
                                   std::nullopt, 3.0, QStringLiteral("dictation"), std::nullopt);
        std::optional<TranscriptionRecordRetrySnapshot> taken;
        if (snapshot)
            taken.emplace(record);
        record.wordCount = 12;
        if (!successNow)
            record.status = QStringLiteral("error");
        QTEST(RefineRetryHelper::statsEffect(wasSuccess, taken, record), "effect");
    }

    void contributionsCompareDurationsExactly() {
        const HistoryStatsContribution none{std::nullopt, 4, OrvoKeyboard::HistoryRecordingMode::dictation};
        QCOMPARE(none,
                 (HistoryStatsContribution{std::nullopt, 4, OrvoKeyboard::HistoryRecordingMode::dictation}));
        QVERIFY(none != (HistoryStatsContribution{0.0, 4, OrvoKeyboard::HistoryRecordingMode::dictation}));
    }

    void aLongerTranscriptFromAudioReplacesTheContribution() {
        const auto record = store(Stored{.transcript = words(10), .wordCount = 10});
        refine->answer(200, words(12));
        speech->llmProxy.setAnswerText(words(12));
        const auto outcome = run(record, HistoryRetryMode::fromAudio);
        QVERIFY2(!outcome->error, qPrintable(outcome->errorText()));
        const HistoryStatsContribution before{3.0, 10, OrvoKeyboard::HistoryRecordingMode::dictation};
        const HistoryStatsContribution after{3.0, 12, OrvoKeyboard::HistoryRecordingMode::dictation};
        QCOMPARE(outcome->effect, (std::optional(Effect{Effect::ReplaceSuccessfulRecord{before, after}})));
        const TranscriptionRecord saved = history->reread(record->id);
        QCOMPARE(decrypt(saved.text), std::optional(words(12)));
        QVERIFY(saved.text.startsWith(OrvoKeyboard::FieldEncryptor::prefix));
    }

    // A successful record whose retry fails is put back whole and the restore committed; the caller hears
    // the retry's failure, even when the restore's commit fails too.
    void aFailedRetryRestoresTheRecord_data() {
        QTest::addColumn<int>("failingCommit");
        QTest::addRow("the restore commits") << 0;
        QTest::addRow("the restore's commit fails") << 1;
    }
    void aFailedRetryRestoresTheRecord() {
        QFETCH(int, failingCommit);
        this->failingCommit = failingCommit;
        const auto record = store(Stored{.transcript = words(10), .wordCount = 10});
        // Every field the snapshot keeps holds a value of its own.
        record->editedTextStatus = QStringLiteral("NOT_EXTRACTED");
        record->appName = QStringLiteral("Editor");
        record->appType = QStringLiteral("ide");
        record->audioFileSize = 1000;
        record->asrProvider = QStringLiteral("enc1:provider");
        record->refineModel = QStringLiteral("enc1:model");
        record->metaAppVersion = QStringLiteral("2.3.0");
        record->metaUserId = QStringLiteral("user-1");
        record->sessionDiagnostics = QStringLiteral("enc1:diagnostics");
        context->save();
        const TranscriptionRecord before = history->reread(record->id);
        speech->llmBackEnd.setHandler("POST", TestSupport::StandInLLMProxy::chatRoute(), [](const auto&) {
            return StandInReply::serviceError(500, QStringLiteral("down"), QStringLiteral("down"));
        });
        const auto outcome = run(record, HistoryRetryMode::fromAudio);
        QVERIFY(outcome->error);
        QCOMPARE(outcome->errorText(),
                 TessimarCore::LocalizedStrings::localized(QStringLiteral("error.popup.description")));
        const HistoryStatsContribution same{3.0, 10, OrvoKeyboard::HistoryRecordingMode::dictation};
        QCOMPARE(commits, (QList{Effect{Effect::ReplaceSuccessfulRecord{same, same}}}));
        // Every stored field is back; the claim's clearing of the pending marker is the one change.
        TranscriptionRecord expected = before;
        expected.backgroundRefinementAttemptID = std::nullopt;
        expected.backgroundRefinementResultID = std::nullopt;
        QCOMPARE(record->text, expected.text);
        QCOMPARE(storedValues(*record), storedValues(expected));
        const TranscriptionRecord stored = history->reread(record->id);
        QCOMPARE(stored.wordCount, 10);
        QCOMPARE(stored.refinedText, before.refinedText);
        QCOMPARE(stored.updatedAt, before.updatedAt);
    }

    // Another writer saves the record while its retry waits for the refinement (the dictation's edit
    // verdict, from a context of its own): the retry's write starts over on the record as stored, so the
    // record ends refined and keeps the verdict.
    void aRecordSavedDuringTheRetryKeepsBothChanges() {
        const auto record = store(Stored{.status = QStringLiteral("error")});
        duringRefine = [this, id = record->id] {
            ModelContext other(history->container());
            DictationStore::fetch(id, other)->editedTextStatus = QStringLiteral("NOT_EXTRACTED");
            other.save();
        };
        const auto outcome = run(record, HistoryRetryMode::automatic);
        QVERIFY2(!outcome->error, qPrintable(outcome->errorText()));
        const TranscriptionRecord saved = history->reread(record->id);
        QVERIFY(!saved.status);
        QCOMPARE(saved.refinedText, std::optional(QStringLiteral("Refined text")));
        QCOMPARE(saved.editedTextStatus, std::optional(QStringLiteral("NOT_EXTRACTED")));
        QCOMPARE(record->refinedText, saved.refinedText);
    }

    // Another writer saves a successful record while its retry from the recording waits for the
    // refinement; the retry's save meets that change and starts over on the record as stored, and its commit
    // then fails for another reason. The record is put back as the store holds it, the other writer's
    // change with it, not as it was before the retry.
    void aFailedRetryKeepsWhatAnotherWriterSavedMeanwhile_data() {
        QTest::addColumn<bool>("backfill");
        QTest::newRow("the dictation's edit verdict") << false;
        QTest::newRow("the recording's backfill") << true;
    }
    void aFailedRetryKeepsWhatAnotherWriterSavedMeanwhile() {
        QFETCH(bool, backfill);
        const auto record = store(Stored{.transcript = words(10), .wordCount = 10});
        const TranscriptionRecord before = history->reread(record->id);
        const std::optional<QString> lateFile =
            OrvoKeyboard::FieldEncryptor::encrypt(QStringLiteral("late.ogg"));
        const QDateTime verdictAt(QDate(2026, 3, 2), QTime(9, 31), Qt::UTC);
        duringRefine = [this, id = record->id, backfill, lateFile, verdictAt] {
            ModelContext other(history->container());
            const auto copy = DictationStore::fetch(id, other);
            if (backfill) {
                copy->audioFilename = lateFile;
                copy->audioFileSize = 4000;
            } else {
                // As the edit detection writes it: with the time of the verdict.
                copy->editedTextStatus = QStringLiteral("NOT_EXTRACTED");
                copy->updatedAt = verdictAt;
            }
            other.save();
        };
        onlyFailingCommit = 2;
        const auto outcome = run(record, HistoryRetryMode::fromAudio);
        QCOMPARE(outcome->errorText(), QStringLiteral("commit failed"));
        QCOMPARE(commits.size(), 3);
        const TranscriptionRecord stored = history->reread(record->id);
        if (backfill) {
            QCOMPARE(stored.audioFilename, lateFile);
            QCOMPARE(stored.audioFileSize, std::optional<qint64>(4000));
        } else {
            QCOMPARE(stored.editedTextStatus, std::optional(QStringLiteral("NOT_EXTRACTED")));
        }
        QCOMPARE(stored.refinedText, before.refinedText);
        QCOMPARE(stored.wordCount, 10);
        QCOMPARE(stored.updatedAt, backfill ? before.updatedAt : std::optional(verdictAt));
        QVERIFY(!stored.status);
    }

    // The record is deleted while its retry waits for the refinement: the retry ends as unavailable and
    // writes nothing back.
    void aRecordDeletedDuringTheRetryIsUnavailable() {
        const auto record = store(Stored{.status = QStringLiteral("error")});
        duringRefine = [this, id = record->id] {
            ModelContext other(history->container());
            other.remove(DictationStore::fetch(id, other));
            other.save();
        };
        const auto outcome = run(record, HistoryRetryMode::automatic);
        QCOMPARE(outcome->errorText(),
                 TessimarCore::LocalizedStrings::localized(QStringLiteral("error.historyRetryUnavailable")));
        QVERIFY(history->records().empty());
    }

    // A retry whose refinement fails says why, through the service as it answers.
    void aFailedRefinementSaysWhy_data() {
        QTest::addColumn<StandInReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::addRow("rate-limited")
            << StandInReply::serviceError(429, QStringLiteral("rate_limited"), QStringLiteral("slow down"))
            << "error.rateLimited";
        QTest::addRow("the connection drops") << StandInReply::dropConnection() << "error.networkTimeout";
        QTest::addRow("not signed in")
            << StandInReply::serviceError(401, QStringLiteral("unauthorized"), QStringLiteral("who are you"))
            << "error.notAuthenticated";
        QTest::addRow("any other failure")
            << StandInReply::serviceError(500, QStringLiteral("down"), QStringLiteral("down"))
            << "error.popup.description";
    }
    void aFailedRefinementSaysWhy() {
        QFETCH(StandInReply, reply);
        QFETCH(QString, message);
        refine->backEnd.setHandler("POST", RefineService::refineRoute,
                                   [reply](const auto&) { return reply; });
        const auto record = store(Stored{.status = QStringLiteral("error")});
        const auto outcome = run(record, HistoryRetryMode::automatic);
        QVERIFY(outcome->error);
        QCOMPARE(outcome->errorText(), TessimarCore::LocalizedStrings::localized(message));
        QVERIFY(refineRequests() >= 1);
    }

    // The message table, row by row: the first row that matches the failure names its text.
    void messagesOfFailures_data() {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("message");
        const auto failure = [](auto error) { return std::make_exception_ptr(error); };
        QTest::addRow("the model is rate-limited")
            << failure(CommonLLM::LLMError::rateLimited(30.0)) << "error.rateLimited";
        QTest::addRow("the model timed out")
            << failure(CommonLLM::LLMError::timeout()) << "error.networkTimeout";
        QTest::addRow("the proxy is rate-limited")
            << failure(CommonAuth::LLMProxyError::rateLimited(QStringLiteral("slow down")))
            << "error.rateLimited";
        QTest::addRow("the proxy cannot be reached")
            << failure(CommonAuth::LLMProxyError::networkError(
                   std::make_exception_ptr(std::runtime_error("connection refused"))))
            << "error.networkTimeout";
        QTest::addRow("the proxy does not know the user")
            << failure(CommonAuth::LLMProxyError::unauthorized()) << "error.notAuthenticated";
        QTest::addRow("the model refused the user")
            << failure(CommonLLM::LLMError::unauthorized(QStringLiteral("no"))) << "error.popup.description";
        QTest::addRow("an unrelated error")
            << failure(std::runtime_error("disk full")) << "error.popup.description";
    }
    void messagesOfFailures() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, message);
        QCOMPARE(RefineRetrySteps::userFacingMessage(failure),
                 TessimarCore::LocalizedStrings::localized(message));
    }

    // The output check: at most 3.5 times the transcript, 13 times for a translation, any length in bash.
    void outputChecks_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<std::optional<QString>>("translation");
        QTest::addColumn<int>("refinedLength");
        QTest::addColumn<bool>("accepted");
        const std::optional<QString> none;
        QTest::addRow("35 characters for 10 are accepted") << "Direct" << none << 35 << true;
        QTest::addRow("36 characters for 10 are too long") << "Direct" << none << 36 << false;
        QTest::addRow("130 characters of a translation are accepted")
            << "Direct" << std::optional(QStringLiteral("German")) << 130 << true;
        QTest::addRow("131 characters of a translation are too long")
            << "Direct" << std::optional(QStringLiteral("German")) << 131 << false;
        QTest::addRow("bash has no limit") << "Bash" << none << 400 << true;
    }
    void outputChecks() {
        QFETCH(QString, mode);
        QFETCH(std::optional<QString>, translation);
        QFETCH(int, refinedLength);
        QFETCH(bool, accepted);
        const auto log = TestSupport::CapturingLog::install();
        const auto record = store(Stored{.transcript = QStringLiteral("abcdefghij"),
                                         .status = QStringLiteral("error"),
                                         .mode = mode,
                                         .translation = translation});
        refine->answer(200, QString(refinedLength, QLatin1Char('x')));
        const auto outcome = run(record, HistoryRetryMode::automatic);
        const TranscriptionRecord saved = history->reread(record->id);
        const QString warning =
            QStringLiteral("Retry refine rejected (too_long) — record stays retryable, never raw");
        TestSupport::CapturingLog::uninstall();
        if (accepted) {
            QVERIFY2(!outcome->error, qPrintable(outcome->errorText()));
            QVERIFY(!saved.status);
            QVERIFY(!log->contains(warning));
            return;
        }
        QVERIFY(outcome->error);
        QCOMPARE(saved.status, std::optional(QStringLiteral("error")));
        QCOMPARE(log->count(warning), 1);
        QVERIFY(commits.isEmpty());
    }

    void aBlankRefinementIsAnEmptySuccess() {
        const auto record = store(Stored{.status = QStringLiteral("error")});
        refine->answer(200, QStringLiteral("  \n"));
        const auto outcome = run(record, HistoryRetryMode::automatic);
        QVERIFY2(!outcome->error, qPrintable(outcome->errorText()));
        const TranscriptionRecord saved = history->reread(record->id);
        QVERIFY(!saved.status);
        QCOMPARE(saved.refinedText, std::optional(QString()));
        QCOMPARE(saved.wordCount, 0);
    }

    void theRefineModel_data() {
        QTest::addColumn<QString>("variant");
        QTest::addRow("production stores the analytics identifier") << "production";
        QTest::addRow("alpha stores the reported label and a summary") << "alpha";
    }
    void theRefineModel() {
        QFETCH(QString, variant);
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.refineretry"),
             QStringLiteral("2.4.0"),
             QStringLiteral("1"),
             {{QStringLiteral("AppVariant"), variant},
              {QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
        const auto record = store(Stored{.status = QStringLiteral("error")});
        const auto outcome = run(record, HistoryRetryMode::automatic);
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.refineretry"),
             QStringLiteral("2.4.0"),
             QStringLiteral("1"),
             {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
        QVERIFY2(!outcome->error, qPrintable(outcome->errorText()));
        const TranscriptionRecord saved = history->reread(record->id);
        const bool alpha = variant == QLatin1String("alpha");
        QCOMPARE(decrypt(saved.refineModel),
                 std::optional(alpha ? QStringLiteral("m1")
                                     : TessimarCore::RefineModelOption::analyticsId(QStringLiteral("m1"))));
        QCOMPARE(saved.alphaDebugSummary.has_value(), alpha);
    }

    void cancellationBeforeTheWritesLeavesTheRecord() {
        const auto record = store(Stored{.status = QStringLiteral("error")});
        const TranscriptionRecord before = history->reread(record->id);
        refine->backEnd.enqueue("POST", RefineService::refineRoute, StandInReply::hold());
        CommonKit::CancellationSource cancel;
        const auto outcome = start(record, HistoryRetryMode::automatic, cancel.token());
        QVERIFY(refine->backEnd.waitForRequests(RefineService::refineRoute, 1));
        cancel.cancel();
        refine->backEnd.releaseHeld(RefineService::refineRoute);
        QVERIFY(speech->advanceUntil([&] { return outcome->done; }, 60s));
        try {
            std::rethrow_exception(outcome->error);
        } catch (const CommonKit::CancelledError&) {
        } catch (...) {
            QFAIL("the retry did not end as cancelled");
        }
        QCOMPARE(record->status, before.status);
        QCOMPARE(record->refinedText, before.refinedText);
        QCOMPARE(history->reread(record->id).status, before.status);
        QVERIFY(commits.isEmpty());
    }

    void aRecordingWithNoSpeechFailsTheRecordOnce() {
        const auto record = store(Stored{.transcript = QString(), .status = QStringLiteral("error")});
        speech->llmProxy.setAnswerText(QStringLiteral(" "));
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto outcome = run(record, HistoryRetryMode::automatic);
            QCOMPARE(outcome->errorText(),
                     TessimarCore::LocalizedStrings::localized(QStringLiteral("error.noSpeechDetected")));
        }
        QCOMPARE(history->reread(record->id).errorReason,
                 std::optional(QStringLiteral("error.noSpeechDetected")));
        QCOMPARE(commits.size(), 1);
        QCOMPARE(refineRequests(), 0);
    }

    void theDetectedLanguageIsWritten() {
        const auto record = store(Stored{.transcript = QString(), .status = QStringLiteral("error")});
        speech->llmBackEnd.setHandler("POST", TestSupport::StandInLLMProxy::chatRoute(), [](const auto&) {
            return StandInReply::json(200, chatAnswer(QStringLiteral("hallo welt"), QStringLiteral("de")));
        });
        const auto outcome = run(record, HistoryRetryMode::automatic);
        QVERIFY2(!outcome->error, qPrintable(outcome->errorText()));
        const TranscriptionRecord saved = history->reread(record->id);
        QCOMPARE(saved.language, std::optional(QStringLiteral("de")));
        QCOMPARE(decrypt(saved.text), std::optional(QStringLiteral("hallo welt")));
        QCOMPARE(refineRequests(), 1);
        QVERIFY(refine->backEnd.requests(RefineService::refineRoute).first().body.contains("hallo welt"));
    }

    // The end-to-end route's own refinement is taken as it is, with its model.
    void aReusableServerRefinementSendsNoRefineRequest() {
        const auto record = store(Stored{});
        speech->llmBackEnd.setHandler("POST", StopTesting::StopHarness::asrRefineRoute, [](const auto&) {
            const QJsonObject refined{
                {"status", "completed"},
                {"elapsed_ms", 20},
                {"response", QJsonObject{{"refined_text", "Server words."}, {"model_used", "m-2"}}}};
            return StandInReply::json(
                200, QJsonObject{{"asr", QJsonObject{{"status", "completed"}, {"text", "server words"}}},
                                 {"refine", refined}});
        });
        const auto outcome = run(record, HistoryRetryMode::fromAudio);
        QVERIFY2(!outcome->error, qPrintable(outcome->errorText()));
        QCOMPARE(refineRequests(), 0);
        const TranscriptionRecord saved = history->reread(record->id);
        QCOMPARE(saved.refinedText.value_or(QStringLiteral("<none>")), QStringLiteral("Server words"));
        QCOMPARE(decrypt(saved.refineModel),
                 std::optional(TessimarCore::RefineModelOption::analyticsId(QStringLiteral("m-2"))));
    }

    // Another process holds the statistics lock: the claim waits for it on a worker thread while this
    // program's event loop goes on, and goes ahead once the lock is free.
    void theClaimWaitsForTheLockWithoutStallingTheEventLoop() {
        const auto record = store(Stored{.status = QStringLiteral("error")});
        QProcess holder;
        holder.start(QStringLiteral("/usr/bin/flock"),
                     {history->lockPath(), QStringLiteral("-c"), QStringLiteral("echo held; read line")});
        QVERIFY(holder.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return holder.readAllStandardOutput().contains("held"); }, 20000));

        const auto outcome = start(record, HistoryRetryMode::automatic);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(10);
        QVERIFY(QTest::qWaitFor([&] { return ticks >= 20; }, 20000));
        QVERIFY(!outcome->done);
        QCOMPARE(refineRequests(), 0);

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
        QVERIFY(speech->advanceUntil([&] { return outcome->done; }, 120s));
        QVERIFY2(!outcome->error, qPrintable(outcome->errorText()));
        QCOMPARE(refineRequests(), 1);
    }
};

ORVO_TEST_MAIN(tst_RefineRetryHelper)
#include "tst_RefineRetryHelper.moc"
