#include "RefineStandIn.h"
#include "SessionFixture.h"
#include "StopFixture.h"

#include <AnalyticsKit/CrashReportFile.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/PowSolver.h>
#include <CommonAuth/RefineClient.h>
#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonSettings/KeychainManager.h>
#include <Shared/Analytics/AnalyticsErrorClassification.h>
#include <Shared/Analytics/ModelTelemetry.h>
#include <TessimarCore/Models/StreamingRefineResult.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTest>

#include <Dictation/DictationEditSelection.h>
#include <Dictation/DictationRefinement.h>

using namespace OrvoKeyboardHelper;
using Outcome = DictationRefinement::RefineOutcome;
using namespace std::chrono_literals;
using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TessimarCore::OutputMode;
using TessimarCore::TranslationLanguage;
using TestSupport::StandInBackEnd;
using TestSupport::StandInReply;

namespace {

const QString refineRoute = RefineService::refineRoute;
const QString crashReportsRoute = QStringLiteral("reports");

// One refinement's inputs and what the session must make of them.
struct Scenario {
    QString transcript = QStringLiteral("hello there world");
    QString raw = QStringLiteral("hello there world");
    OutputMode mode = OutputMode::direct;
    bool translate = false;
    bool editing = false;
    std::optional<QString> selection;
    // Early raw text for the current dictation (or, with `earlyRawStale`, for an older one).
    std::optional<QString> earlyRaw;
    bool earlyRawStale = false;
    int status = 200;
    QString answer = QStringLiteral("Hello there, world.");

    Outcome::Kind kind = Outcome::Kind::refined;
    QString text;
    // The request the stand-in must have got: none, "dictation" or "edit".
    QString sent;
    std::optional<QString> lastKind;
    std::optional<ErrorPopupActionKind> popupAction;
    bool nonRetryable = false;
    std::optional<QString> reasonKey;
    // The text the error popup shows.
    QString message;
};

} // namespace

Q_DECLARE_METATYPE(Scenario)

// Refinement of one dictation by the session against the refine stand-in, with the session's own state
// machine driven to the refining states.
class tst_SessionRefinement : public QObject {
    Q_OBJECT

    std::unique_ptr<RefineService> service;
    // Receives the crash reports of the process's reporter.
    StandInBackEnd crashReports;
    // A transcription service that really transcribed, for the tests that need one; outlives the session.
    std::unique_ptr<StopTesting::StopHarness> transcription;
    std::unique_ptr<MenuBarAppState> session;
    QDateTime now = QDateTime::currentDateTimeUtc();
    // The transcript of the scenario `apply` set up, which the refinement is handed.
    QString transcript;

    // A session whose machine waits for refinement in `finishing`, on the harness's transcription service
    // when there is a harness.
    void makeFinishingSession() {
        session.reset();
        Testing::drainEvents();
        auto collaborators = Testing::sessionCollaborators();
        if (transcription) {
            collaborators.transcriptionService = std::shared_ptr<TessimarCore::LLMTranscriptionService>(
                &transcription->service(), [](TessimarCore::LLMTranscriptionService*) {});
        }
        service->route(collaborators);
        collaborators.shortcutConfiguration = Testing::voiceEditingShortcuts;
        session = Testing::makeSession(std::move(collaborators));
        TessimarCore::AppStateMachine& machine = session->stateMachine();
        machine.setSideEffects(nullptr);
        machine.setDateProvider([this] { return now; });
        machine.setTimerStarter([](QTimer&) {});
        machine.send(AppEvent::HandsFreeKeyDown{});
        QVERIFY(machine.sendRecordingStarted(*machine.activeRecordingPreparationGeneration()));
        now = now.addSecs(3);
        machine.send(AppEvent::FinishButtonClicked{});
        machine.send(AppEvent::RecordingStopComplete{.hasAudio = true, .durationMS = 3000});
        QCOMPARE(machine.state(), AppState(AppState::Finishing{}));
        session->editSelection().setAllowsImplicitSelectionEdit(true);
    }

    void apply(const Scenario& scenario) {
        transcript = scenario.transcript;
        const auto earlyRaw = [&] {
            TessimarCore::StreamingTranscriptionResult whole;
            whole.text = scenario.earlyRaw.value_or(QString());
            return TessimarCore::StopTranscriptionResult::EarlyRawDelivery{
                whole, {}, TessimarCore::DictationPunctuationMode::smart, {}, {}};
        };
        // The early raw text of an older dictation stays with it.
        if (scenario.earlyRaw && scenario.earlyRawStale) {
            session->dictation().earlyRawDelivery = earlyRaw();
            session->beginDictation();
        }
        session->dictation().transcript.raw = scenario.raw;
        session->setCurrentMode(scenario.mode);
        session->setTranslationLanguage(scenario.translate ? TranslationLanguage::english()
                                                           : TranslationLanguage::automatic());
        session->dictation().editSelection.isEditing = scenario.editing;
        session->dictation().editSelection.selectedText = scenario.selection;
        if (scenario.earlyRaw && !scenario.earlyRawStale)
            session->dictation().earlyRawDelivery = earlyRaw();
    }

private Q_SLOTS:
    void initTestCase() {
        service = std::make_unique<RefineService>();
        crashReports.setHandler("POST", crashReportsRoute,
                                [](const auto&) { return StandInReply::json(200, QJsonObject{}); });
        AnalyticsKit::CrashReporter::Configuration configuration;
        configuration.dsn = crashReports.baseUrl().toString() + QLatin1Char('/') + crashReportsRoute;
        configuration.environment = QStringLiteral("official");
        configuration.release = QStringLiteral("app.orvokeyboard.test@1.0.0+7");
        configuration.platform = QStringLiteral("linux");
        configuration.appVariant = QStringLiteral("official");
        configuration.appVersion = QStringLiteral("1.0.0");
        configuration.buildType = QStringLiteral("official");
        // The developer policy keeps every tag the session hands over.
        configuration.privacyPolicy = AnalyticsKit::AnalyticsPrivacyPolicy::developer;
        configuration.reportsDirectory = TestSupport::scratchPath(QStringLiteral("refine-crash-reports"));
        AnalyticsKit::CrashReporter::shared().configure(configuration);
    }

    void init() {
        service->backEnd.clearRequests();
        makeFinishingSession();
    }

    void cleanup() {
        session.reset();
        Testing::drainEvents();
        transcription.reset();
    }

    void sourcesAndOutcomes_data() {
        QTest::addColumn<Scenario>("scenario");
        const auto row = [](const char* name, Scenario scenario) { QTest::newRow(name) << scenario; };

        Scenario early;
        early.earlyRaw = QStringLiteral("  raw as spoken ");
        early.kind = Outcome::Kind::refined;
        early.text = QStringLiteral("  raw as spoken ");
        row("early raw text is returned unchanged", early);
        Scenario emptyEarly = early;
        emptyEarly.earlyRaw = QString();
        emptyEarly.text = QString();
        row("empty early raw text too", emptyEarly);

        Scenario dictation;
        dictation.text = QStringLiteral("Hello there, world.");
        dictation.sent = QStringLiteral("dictation");
        dictation.lastKind = QStringLiteral("dictation");
        Scenario earlyStale = dictation;
        earlyStale.earlyRaw = QStringLiteral("raw");
        earlyStale.earlyRawStale = true;
        row("early raw text of another token is ignored", earlyStale);
        Scenario earlyPrompt = dictation;
        earlyPrompt.earlyRaw = QStringLiteral("raw");
        earlyPrompt.mode = OutputMode::prompt;
        earlyPrompt.text = QStringLiteral("Hello there, world");
        row("early raw text outside direct mode is ignored", earlyPrompt);
        Scenario earlyTranslation = dictation;
        earlyTranslation.earlyRaw = QStringLiteral("raw");
        earlyTranslation.translate = true;
        earlyTranslation.text = QStringLiteral("Hello there, world");
        row("early raw text with a translation is ignored", earlyTranslation);
        row("a dictation request", dictation);

        Scenario blank;
        blank.transcript = QStringLiteral(" \n\t ");
        blank.kind = Outcome::Kind::emptyTranscript;
        row("a blank transcript sends nothing", blank);

        Scenario emptyAnswer = dictation;
        emptyAnswer.answer = QStringLiteral("  ");
        emptyAnswer.text = QString();
        row("an empty dictation answer is refined and empty", emptyAnswer);

        Scenario edit;
        edit.editing = true;
        edit.selection = QStringLiteral("the old sentence");
        edit.raw = QStringLiteral("make it shorter");
        edit.answer = QStringLiteral(" Short. ");
        edit.text = QStringLiteral("Short.");
        edit.sent = QStringLiteral("edit");
        edit.lastKind = QStringLiteral("edit");
        row("a voice edit request", edit);
        Scenario emptyEdit = edit;
        emptyEdit.answer = QString();
        emptyEdit.text = QStringLiteral("the old sentence");
        row("an empty voice edit keeps the selection", emptyEdit);
        Scenario earlyEdit = edit;
        earlyEdit.earlyRaw = QStringLiteral("raw");
        row("early raw text during a voice edit is ignored", earlyEdit);

        Scenario editWithoutSelection;
        editWithoutSelection.editing = true;
        editWithoutSelection.selection = QStringLiteral(" \n ");
        editWithoutSelection.text = QStringLiteral("Hello there, world.");
        editWithoutSelection.sent = QStringLiteral("dictation");
        editWithoutSelection.lastKind = QStringLiteral("dictation");
        row("a selection without meaningful text refines as a dictation", editWithoutSelection);

        Scenario limit = dictation;
        limit.transcript = QStringLiteral("abcdefghij");
        limit.answer = QString(35, QLatin1Char('x'));
        limit.text = limit.answer;
        row("35 characters pass for 10", limit);
        Scenario tooLong = limit;
        tooLong.answer = QString(36, QLatin1Char('x'));
        tooLong.kind = Outcome::Kind::failed;
        tooLong.text = QString();
        tooLong.popupAction = ErrorPopupActionKind::retry;
        tooLong.message = QStringLiteral("The text could not be refined.");
        row("36 characters fail for 10", tooLong);
        Scenario translation = limit;
        translation.translate = true;
        translation.answer = QString(130, QLatin1Char('x'));
        translation.text = translation.answer;
        row("a translation allows 8 x raw + 50", translation);
        Scenario translationTooLong = translation;
        translationTooLong.answer = QString(131, QLatin1Char('x'));
        translationTooLong.kind = Outcome::Kind::failed;
        translationTooLong.text = QString();
        translationTooLong.popupAction = ErrorPopupActionKind::retry;
        translationTooLong.message = QStringLiteral("The text could not be refined.");
        row("a translation fails past 8 x raw + 50", translationTooLong);

        Scenario unauthorized = dictation;
        unauthorized.status = 401;
        unauthorized.kind = Outcome::Kind::failed;
        unauthorized.text = QString();
        unauthorized.popupAction = ErrorPopupActionKind::dismiss;
        unauthorized.nonRetryable = true;
        unauthorized.reasonKey = QStringLiteral("error.notAuthenticated");
        unauthorized.message = QStringLiteral("Please sign in to continue.");
        row("401", unauthorized);
        Scenario rateLimited = unauthorized;
        rateLimited.status = 429;
        rateLimited.popupAction = ErrorPopupActionKind::retry;
        rateLimited.nonRetryable = false;
        rateLimited.reasonKey = QStringLiteral("error.popup.description");
        rateLimited.message = QStringLiteral("Something went wrong. Please try again.");
        row("429", rateLimited);
        Scenario serverError = rateLimited;
        serverError.status = 503;
        row("503", serverError);
    }

    void sourcesAndOutcomes() {
        QFETCH(Scenario, scenario);
        service->answer(scenario.status, scenario.answer);
        apply(scenario);
        const std::optional<QString> promptVersionBefore = session->dictation().refine.promptVersion;
        const int reportsBefore = crashReports.requestCount(crashReportsRoute);

        const Outcome outcome = TestSupport::await(session->refinement().refineText(transcript));

        QCOMPARE(outcome.kind, scenario.kind);
        QCOMPARE(outcome.text, scenario.text);
        const QList<TestSupport::RecordedRequest> requests = service->backEnd.requests(refineRoute);
        QCOMPARE(requests.size(), scenario.sent.isEmpty() ? 0 : 1);
        if (!scenario.sent.isEmpty()) {
            const QJsonObject body = requests.first().jsonBody();
            // No streaming session ran, so there is no logical action to name.
            QVERIFY(!requests.first().hasHeader("x-orvo-client-session-id"));
            QCOMPARE(body.value(QStringLiteral("kind")).toString(), scenario.sent);
            if (scenario.sent == QLatin1String("edit")) {
                QCOMPARE(body.value(QStringLiteral("selected_text")).toString(), *scenario.selection);
                QCOMPARE(body.value(QStringLiteral("voice_instruction")).toString(), scenario.raw);
            } else {
                QCOMPARE(body.value(QStringLiteral("transcription")).toString(), scenario.transcript);
                QCOMPARE(body.value(QStringLiteral("mode")).toString(), scenario.mode.apiValue());
                QCOMPARE(body.contains(QStringLiteral("translation_language")), scenario.translate);
            }
        }
        QCOMPARE(session->dictation().refine.kind, scenario.lastKind);
        QVERIFY(!session->dictation().activeRefineAttempt);
        if (scenario.popupAction) {
            // The failure's user-facing text, never the error's own description.
            QCOMPARE(session->errorMessage(), std::optional(scenario.message));
            QCOMPARE(session->overlayPresenter().errorPopupAction(), *scenario.popupAction);
            QCOMPARE(session->overlayPresenter().isNonRetryableError(), scenario.nonRetryable);
            QVERIFY(session->dictation().refine.errorType);
            QVERIFY(session->dictation().refine.errorDetail);
            if (scenario.reasonKey)
                QCOMPARE(session->refinement().lastRefineErrorReasonKey(), scenario.reasonKey);
            // The failure's crash report, tagged with its kind, stage and models.
            QVERIFY(crashReports.waitForRequests(crashReportsRoute, reportsBefore + 1));
            const std::optional<AnalyticsKit::CrashEvent> report =
                AnalyticsKit::CrashReportFile::decode(crashReports.requests(crashReportsRoute).last().body);
            QVERIFY(report && report->tags);
            const QMap<QString, QString>& tags = *report->tags;
            QCOMPARE(tags.value(QStringLiteral("error_type")),
                     OrvoKeyboard::rawValue(*session->dictation().refine.errorType));
            QCOMPARE(tags.value(QStringLiteral("error_stage")), QStringLiteral("refine"));
            QCOMPARE(tags.value(QStringLiteral("asr_provider")), QStringLiteral("backend-default"));
            // A refused request leaves the automatic model named; a refused answer names its own.
            QCOMPARE(session->refinement().lastRefineModel(),
                     std::optional<QString>(scenario.status == 200 ? QStringLiteral("m1")
                                                                   : QStringLiteral("llm-auto")));
            QCOMPARE(
                tags.value(QStringLiteral("refine_model")),
                OrvoKeyboard::ModelTelemetry::refineLabel(session->refinement().lastRefineModel(), false));
            QCOMPARE(tags.value(QStringLiteral("output_mode")), scenario.mode.displayName());
        } else {
            QVERIFY(!session->errorMessage());
            QVERIFY(!session->dictation().refine.errorType);
            QCOMPARE(crashReports.requestCount(crashReportsRoute), reportsBefore);
        }
        if (scenario.sent.isEmpty()) {
            QCOMPARE(session->dictation().refine.promptVersion, promptVersionBefore);
            QVERIFY(!session->refinement().lastRefineModel());
        }
    }

    void aSecondCallInFlightIsRefused() {
        service->backEnd.enqueue("POST", refineRoute, StandInReply::hold());
        service->answer(200, QStringLiteral("First."));
        apply(Scenario{});
        auto first = session->refinement().refineText(transcript);
        QVERIFY(service->backEnd.waitForRequests(refineRoute, 1));
        QCOMPARE(TestSupport::await(session->refinement().refineText(transcript)).kind,
                 Outcome::Kind::alreadyInFlight);
        service->backEnd.releaseHeld(refineRoute);
        const Outcome outcome = TestSupport::await(std::move(first));
        QCOMPARE(outcome.kind, Outcome::Kind::refined);
        QCOMPARE(outcome.text, QStringLiteral("First."));
        QCOMPARE(service->backEnd.requestCount(refineRoute), 1);
    }

    void lateAnswers_data() {
        QTest::addColumn<QString>("late");
        QTest::addColumn<int>("status");
        QTest::addColumn<Outcome::Kind>("kind");
        QTest::newRow("success after a newer dictation began is stale")
            << QStringLiteral("newer") << 200 << Outcome::Kind::stale;
        QTest::newRow("failure after a newer dictation began is stale")
            << QStringLiteral("newer") << 503 << Outcome::Kind::stale;
        QTest::newRow("success after the refine timer is kept")
            << QStringLiteral("timer") << 200 << Outcome::Kind::refined;
        QTest::newRow("failure after the refine timer is dropped")
            << QStringLiteral("timer") << 503 << Outcome::Kind::stale;
    }

    void lateAnswers() {
        QFETCH(QString, late);
        QFETCH(int, status);
        QFETCH(Outcome::Kind, kind);
        session->dictation().refine.promptVersion = QStringLiteral("earlier");
        session->dictation().refine.requestId = QStringLiteral("earlier-id");
        service->backEnd.enqueue("POST", refineRoute, StandInReply::hold());
        service->answer(status, QStringLiteral("Late."));
        apply(Scenario{});
        auto running = session->refinement().refineText(transcript);
        QVERIFY(service->backEnd.waitForRequests(refineRoute, 1));
        if (late == QLatin1String("newer"))
            session->beginDictation();
        else
            session->stateMachine().send(AppEvent::RefineTimeout{});
        // The time-out's own message stays; a late answer writes none.
        QTRY_COMPARE(session->errorMessage().has_value(), late == QLatin1String("timer"));
        const std::optional<QString> message = session->errorMessage();
        service->backEnd.releaseHeld(refineRoute);
        const Outcome outcome = TestSupport::await(std::move(running));
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(session->errorMessage(), message);
        if (kind == Outcome::Kind::stale) {
            // A late answer writes no report: the dictation keeps what it had, a newer one has none.
            const bool newer = late == QLatin1String("newer");
            QCOMPARE(session->dictation().refine.promptVersion,
                     newer ? std::nullopt : std::optional<QString>(QStringLiteral("earlier")));
            QCOMPARE(session->dictation().refine.requestId,
                     newer ? std::nullopt : std::optional<QString>(QStringLiteral("earlier-id")));
        } else {
            QCOMPARE(outcome.text, QStringLiteral("Late."));
            QCOMPARE(session->dictation().refine.promptVersion, std::optional<QString>(QStringLiteral("p7")));
        }
    }

    void anEditAnswerAfterVoiceEditWasSwitchedOffInsertsTheTranscript() {
        service->backEnd.enqueue("POST", refineRoute, StandInReply::hold());
        service->answer(200, QStringLiteral("EDITED"));
        Scenario scenario;
        scenario.editing = true;
        scenario.selection = QStringLiteral("old text");
        scenario.raw = QStringLiteral("hello raw words");
        apply(scenario);
        auto running = session->refinement().refineText(transcript);
        QVERIFY(service->backEnd.waitForRequests(refineRoute, 1));
        session->editSelection().setAllowsImplicitSelectionEdit(false);
        service->backEnd.releaseHeld(refineRoute);
        const Outcome outcome = TestSupport::await(std::move(running));
        QCOMPARE(outcome.kind, Outcome::Kind::refined);
        QCOMPARE(outcome.text, QStringLiteral("hello raw words"));
        QVERIFY(!session->dictation().editSelection.isEditing);
        QVERIFY(!session->stateMachine().isEditingSelection());
        QVERIFY(!session->dictation().editSelection.selectedText);
        QCOMPARE(session->dictation().refine.kind, std::optional<QString>(QStringLiteral("dictation")));
        QCOMPARE(session->dictation().refine.mode, std::optional<QString>(QStringLiteral("Direct")));
    }

    void aStreamedResultIsSkippedButKept_data() {
        QTest::addColumn<bool>("lateEdit");
        QTest::newRow("edit mode activated late") << true;
        QTest::newRow("not from the winning transcript") << false;
    }

    void aStreamedResultIsSkippedButKept() {
        QFETCH(bool, lateEdit);
        service->answer(200, QStringLiteral("From the request."));
        TessimarCore::StreamingRefineResult streamed;
        streamed.refinedText = QStringLiteral("From the stream.");
        session->transcriptionService().setLastStreamingRefineResult(streamed);
        session->dictation().editSelection.activatedLate = lateEdit;
        apply(Scenario{});
        const Outcome outcome = TestSupport::await(session->refinement().refineText(transcript));
        QCOMPARE(outcome.text, QStringLiteral("From the request."));
        QCOMPARE(service->backEnd.requestCount(refineRoute), 1);
        QVERIFY(session->transcriptionService().lastStreamingRefineResult());
    }

    // The server's refinement of a whole recording sent end to end, made for a dictation or a voice edit,
    // against what this refinement needs: the rules that discard it and send a request, and the one that
    // uses it.
    void theServerRefinementOfTheRecording_data() {
        QTest::addColumn<QString>("streamedKind");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("an edit refinement without a voice edit")
            << QStringLiteral("edit") << false << QStringLiteral("dictation")
            << QStringLiteral("From the request.")
            << QStringLiteral(
                   "Discarding V2 streaming edit refine result because Voice Edit is no longer active");
        QTest::newRow("a dictation refinement for a voice edit")
            << QStringLiteral("dictation") << true << QStringLiteral("edit")
            << QStringLiteral("From the request.")
            << QStringLiteral("Discarding server refine result: kind=dictation but this refine needs edit");
        QTest::newRow("a dictation refinement for a dictation")
            << QStringLiteral("dictation") << false << QString() << QStringLiteral("Refined words.")
            << QStringLiteral(
                   "Using server refine result: source=httpFallback, hasModel=true, kind=dictation");
        QTest::newRow("an edit refinement for a voice edit")
            << QStringLiteral("edit") << true << QString() << QStringLiteral("Refined words.")
            << QStringLiteral("Using server refine result: source=httpFallback, hasModel=true, kind=edit");
    }

    void theServerRefinementOfTheRecording() {
        QFETCH(QString, streamedKind);
        QFETCH(bool, editing);
        QFETCH(QString, sent);
        QFETCH(QString, text);
        QFETCH(QString, logLine);
        transcription = std::make_unique<StopTesting::StopHarness>();
        const QJsonObject refined{{QStringLiteral("refined_text"), QStringLiteral(" Refined words. ")},
                                  {QStringLiteral("model_used"), QStringLiteral("m-1")}};
        const QJsonObject answer{
            {QStringLiteral("asr"),
             QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")},
                         {QStringLiteral("text"), QStringLiteral("hello there world")}}},
            {QStringLiteral("refine"), QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")},
                                                   {QStringLiteral("elapsed_ms"), 250},
                                                   {QStringLiteral("response"), refined}}}};
        transcription->llmBackEnd.setHandler(
            "POST", StopTesting::StopHarness::asrRefineRoute,
            [answer](const auto&) { return StandInReply::json(200, answer); });
        TessimarCore::StreamingRefineConfig config = StopTesting::endToEndDictation();
        config.kind = streamedKind;
        if (streamedKind == QLatin1String("edit"))
            config.selectedText = QStringLiteral("the old sentence");
        TessimarCore::LLMTranscriptionService& recording = transcription->service();
        recording.setStreamingRefineConfig(config);
        auto transcribed = std::make_shared<bool>(false);
        [](TessimarCore::LLMTranscriptionService& on, std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await on.transcribe(QByteArray("OggS recorded audio bytes").repeated(40),
                                   TessimarCore::AudioRecorder::Format::ogg, 2.0, std::nullopt);
            *done = true;
        }(recording, transcribed);
        QVERIFY(transcription->advanceUntil([&] { return *transcribed; }, 5s));
        QCOMPARE(recording.lastStreamingRefineKind(), std::optional(streamedKind));
        QVERIFY(recording.canReuseServerRefineResult());

        makeFinishingSession();
        service->answer(200, QStringLiteral("From the request."));
        Scenario scenario;
        scenario.editing = editing;
        scenario.selection = editing ? std::optional(QStringLiteral("the old sentence")) : std::nullopt;
        apply(scenario);
        const Outcome outcome = TestSupport::await(session->refinement().refineText(transcript));

        QCOMPARE(outcome.kind, Outcome::Kind::refined);
        QCOMPARE(outcome.text, text);
        QCOMPARE(transcription->logLines(logLine).size(), 1);
        const QList<TestSupport::RecordedRequest> requests = service->backEnd.requests(refineRoute);
        QCOMPARE(requests.size(), sent.isEmpty() ? 0 : 1);
        // A discarded refinement is gone; a used one stays for a retry.
        QCOMPARE(recording.lastStreamingRefineResult().has_value(), sent.isEmpty());
        if (!sent.isEmpty()) {
            QCOMPARE(requests.first().jsonBody().value(QStringLiteral("kind")).toString(), sent);
            QCOMPARE(session->refinement().lastRefineModel(), std::optional<QString>(QStringLiteral("m1")));
        } else {
            QCOMPARE(session->refinement().lastRefineModel(), std::optional<QString>(QStringLiteral("m-1")));
            QCOMPARE(session->refinement().lastRefineDuration(), 0.25);
        }
        QCOMPARE(session->dictation().refine.kind,
                 std::optional(editing ? QStringLiteral("edit") : QStringLiteral("dictation")));
    }

    // After a streamed recording the refine request names the recording's attempt in its session header.
    void theRequestNamesTheRecordingsAttempt() {
        using Action = TestSupport::StandInSpeechService::Action;
        transcription = std::make_unique<StopTesting::StopHarness>();
        transcription->scriptReadySession();
        transcription->speech.on(
            "audio.commit",
            {Action::send(StopTesting::finalSegment(QStringLiteral("Hello world."))),
             Action::send(TestSupport::StandInSpeechService::message(QStringLiteral("session.finished")))});
        const TessimarCore::RecordingAttemptID attempt;
        QVERIFY(transcription->startRecording(attempt));
        const auto stopped = transcription->finish(transcription->begin());
        QVERIFY(transcription->advanceUntil([&] { return stopped->done; }, 5s));
        QCOMPARE(transcription->service().lastLogicalActionId(), std::optional(attempt.description()));

        makeFinishingSession();
        service->answer(200, QStringLiteral("Hello, world."));
        apply(Scenario{});
        QCOMPARE(TestSupport::await(session->refinement().refineText(transcript)).kind,
                 Outcome::Kind::refined);
        const QList<TestSupport::RecordedRequest> requests = service->backEnd.requests(refineRoute);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("x-orvo-client-session-id"), attempt.description().toLatin1());
    }
};

ORVO_TEST_MAIN(tst_SessionRefinement)
#include "tst_SessionRefinement.moc"
