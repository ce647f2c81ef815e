#include "CancelledRecordingSession.h"
#include "SessionFixture.h"

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/JsonReader.h>
#include <CommonAuth/TokenResponse.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonLLM/LLMClient.h>
#include <CommonLLM/ProxyProvider.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInAuthService.h>
#include <TestSupport/StandInLLMProxy.h>
#include <TestSupport/StandInSpeechService.h>
#include <TestSupport/TestMain.h>

#include <QNetworkAccessManager>
#include <QTest>
#include <QUuid>

#include <Dictation/DictationRetry.h>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TestSupport::StandInAuthService;
using TestSupport::StandInLLMProxy;
using TestSupport::StandInReply;
using TestSupport::StandInSpeechService;
namespace FieldEncryptor = OrvoKeyboard::FieldEncryptor;
using namespace std::chrono_literals;

namespace {

constexpr qint64 fiveSeconds = 5 * 32000;

int refineRequestsContaining(const RefineService& refine, const QByteArray& text) {
    int count = 0;
    for (const TestSupport::RecordedRequest& request : refine.backEnd.requests(RefineService::refineRoute))
        count += request.body.contains(text) ? 1 : 0;
    return count;
}

} // namespace

// The retry of a dictation from what it left: a kept refined text, a kept transcript, or its stored
// recording transcribed again through the batch route; and what comes back after the retry was left.
class tst_RetryFromCachedAudio : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        CancelledRecordingSession::useTestBundle(QStringLiteral("org.orvokeyboard.tests.retry"));
    }
    void cleanup() { Testing::drainEvents(); }

    // The cheapest material wins: the kept refined text inserts at once, a kept transcript is only refined,
    // and otherwise the stored recording (Ogg, or WAV passed on as WAV) is transcribed again.
    void retryUsesTheCheapestMaterial_data() {
        QTest::addColumn<QString>("material");
        QTest::addColumn<bool>("oggFails");
        QTest::addColumn<int>("batchRequests");
        QTest::addColumn<QByteArray>("refined");
        QTest::addColumn<QString>("finalText");
        QTest::addColumn<QString>("logged");
        QTest::newRow("instant") << "refined" << false << 0 << QByteArray() << "Kept text"
                                 << "Instant retry: using cached refine result";
        QTest::newRow("refine-only") << "transcript" << false << 0 << QByteArray("raw words")
                                     << "Refined again"
                                     << "Refine-only retry: using existing transcription";
        QTest::newRow("full, stored as ogg")
            << "recording" << false << 1 << QByteArray("again") << "Refined again" << QString();
        QTest::newRow("full, stored as wav")
            << "recording" << true << 1 << QByteArray("again") << "Refined again" << QString();
        // Kept material that does not serve this retry leaves it to the stored recording.
        QTest::newRow("full, refined text of a cancelled processing")
            << "older refined" << false << 1 << QByteArray("again") << "Refined again" << QString();
        QTest::newRow("full, refined text of blanks")
            << "blank refined" << false << 1 << QByteArray("again") << "Refined again" << QString();
        QTest::newRow("full, transcript flagged but empty")
            << "empty transcript" << false << 1 << QByteArray("again") << "Refined again" << QString();
    }
    void retryUsesTheCheapestMaterial() {
        QFETCH(QString, material);
        QFETCH(bool, oggFails);
        QFETCH(int, batchRequests);
        QFETCH(QByteArray, refined);
        QFETCH(QString, finalText);
        QFETCH(QString, logged);
        CancelledRecordingSession cancelled;
        cancelled.harness().llmProxy.setAnswerText(QStringLiteral("again"));
        if (oggFails)
            cancelled.failOggEncoding();
        QVERIFY(cancelled.recordAndCancel(fiveSeconds));
        QVERIFY(cancelled.waitForSavedMaterial());
        MenuBarAppState& session = cancelled.session();
        if (material == "refined")
            session.dictation().setPendingRefineResult(QStringLiteral("Kept text."));
        if (material == "older refined") {
            // The result of a processing cancelled since stays with the dictation it was handed on from.
            session.dictation().setPendingRefineResult(QStringLiteral("Kept text."));
            session.cancelRefining();
        }
        if (material == "blank refined")
            session.dictation().setPendingRefineResult(QStringLiteral(" \n "));
        if (material == "transcript" || material == "empty transcript") {
            session.dictation().setHasSuccessfulTranscription(true);
            session.dictation().transcript.original =
                material == "transcript" ? QStringLiteral("raw words") : QString();
        }
        const QString storedType = session.dictation().stopAudioAttachment()->fileType;
        QCOMPARE(storedType, oggFails ? QStringLiteral("audio/wav") : QStringLiteral("audio/ogg"));

        session.retry().handleRetryButtonPressed();
        QVERIFY(cancelled.harness().advanceUntil(
            [&] { return !cancelled.machine().state().is<AppState::Retrying>(); }));
        QVERIFY(!cancelled.machine().state().is<AppState::Failure>());
        const bool reachedFinalText =
            std::any_of(cancelled.transcribedTexts.begin(), cancelled.transcribedTexts.end(),
                        [&](const QString& text) { return text.startsWith(finalText); });
        QVERIFY2(reachedFinalText, qPrintable(cancelled.transcribedTexts.join(QLatin1Char('|'))));
        QCOMPARE(cancelled.harness().chats().size(), batchRequests);
        QCOMPARE(cancelled.refine.backEnd.requestCount(RefineService::refineRoute),
                 refined.isEmpty() ? 0 : 1);
        if (!refined.isEmpty())
            QCOMPARE(refineRequestsContaining(cancelled.refine, refined), 1);
        if (!logged.isEmpty())
            QCOMPARE(cancelled.harness().log->count(logged), 1);
        if (batchRequests > 0) {
            // The recording went to the batch route in the format it was stored in.
            const QList<TestSupport::RecordedRequest> presigns =
                cancelled.harness().storageBackEnd.requests(StopTesting::StopHarness::presignRoute);
            QVERIFY(!presigns.isEmpty());
            QVERIFY(presigns.last().body.contains(storedType.toUtf8()));
        }
    }

    // With nothing to retry from, the retry fails with the missing-file message.
    void retryWithoutMaterialShowsTheMissingFile() {
        CancelledRecordingSession cancelled;
        MenuBarAppState& session = cancelled.session();
        {
            Testing::MachineDriver driver(cancelled.machine());
            driver.driveTo(Testing::DrivenState::retrying);
        }
        cancelled.machine().setSideEffects(&session);
        QVERIFY(cancelled.machine().state().is<AppState::Retrying>());
        TestSupport::await(session.retryFromCachedAudio());
        const QString missing = QStringLiteral("The recording file could not be found.");
        QVERIFY(cancelled.machine().state().is<AppState::Failure>());
        QCOMPARE(session.errorMessage(), std::optional(missing));
        QVERIFY(session.overlayPresenter().overlay().popup == std::optional(PopupContent::error(missing)));
        QCOMPARE(cancelled.harness().chats().size(), 0);
        // Nothing could make a second try succeed: the popup only dismisses, and closes by itself.
        QCOMPARE(session.overlayPresenter().errorPopupAction(), ErrorPopupActionKind::dismiss);
        QVERIFY(session.overlayPresenter().isNonRetryableError());
        QVERIFY(session.overlayPresenter().dismissTask());
    }

    // A full retry that the batch route fails while it is still the retry: the failure reaches the state
    // machine and the popup, which offers Retry again and stays open, since the recording is still kept.
    void retryFailureInTimeOffersRetryAgain() {
        CancelledRecordingSession cancelled;
        StopTesting::StopHarness& harness = cancelled.harness();
        QVERIFY(cancelled.recordAndCancel(fiveSeconds));
        QVERIFY(cancelled.waitForSavedMaterial());
        harness.llmBackEnd.setHandler("POST", StandInLLMProxy::chatRoute(), [](const auto&) {
            return StandInReply::serviceError(500, QStringLiteral("internal"), QStringLiteral("failed"));
        });
        MenuBarAppState& session = cancelled.session();
        session.retry().handleRetryButtonPressed();
        QVERIFY(harness.advanceUntil([&] { return cancelled.machine().state().is<AppState::Failure>(); }));
        QVERIFY(!harness.chats().isEmpty());
        const std::optional<QString> message = session.errorMessage();
        QVERIFY(message && !message->isEmpty());
        QVERIFY(session.overlayPresenter().overlay().popup == std::optional(PopupContent::error(*message)));
        QCOMPARE(session.overlayPresenter().errorPopupAction(), ErrorPopupActionKind::retry);
        QVERIFY(!session.overlayPresenter().isNonRetryableError());
        QVERIFY(session.dictation().stopAudioAttachment());
        QVERIFY(!session.overlayPresenter().dismissTask());
        QCOMPARE(harness.log->count(QStringLiteral("Dropping stale retry failure")), 0);
    }

    // A dictation failed and its record kept the error and the recording: the back end was down, or only
    // the refinement failed. Once the back end is back, Retry on the error card writes the result into
    // that record, which keeps its recording and duration; no second record appears.
    void successfulRetryUpdatesTheFailedRecord_data() {
        QTest::addColumn<bool>("onlyRefinementFailed");
        QTest::addColumn<QString>("transcript");
        QTest::newRow("back end down: retried from the recording") << false << "words again";
        QTest::newRow("refinement failed: refined again") << true << "words here";
    }
    void successfulRetryUpdatesTheFailedRecord() {
        QFETCH(bool, onlyRefinementFailed);
        QFETCH(QString, transcript);
        CancelledRecordingSession dictating;
        StopTesting::StopHarness& harness = dictating.harness();
        MenuBarAppState& session = dictating.session();
        if (onlyRefinementFailed) {
            dictating.dictation->scriptFinal(transcript);
            dictating.refine.answer(503, QString());
        } else {
            harness.speech.on("audio.commit",
                              {StandInSpeechService::Action::send(StandInSpeechService::message(
                                  "error", {{"code", "internal_error"}, {"message", "down"}}))});
            harness.llmBackEnd.enqueue(
                "POST", StandInLLMProxy::chatRoute(),
                StandInReply::serviceError(503, QStringLiteral("unavailable"), QStringLiteral("down")));
        }
        QVERIFY(dictating.dictation->pressAndHold());
        dictating.dictation->capture(2.0);
        dictating.dictation->release(2500);
        QVERIFY(harness.advanceUntil(
            [&] { return dictating.machine().state().is<AppState::Failure, AppState::Error>(); }));
        QCOMPARE(session.overlayPresenter().errorPopupAction(), ErrorPopupActionKind::retry);
        QVERIFY(harness.advanceUntil([&] {
            const auto records = dictating.stored();
            return records.size() == 1 && records.front()->audioFilename;
        }));
        const std::shared_ptr<OrvoKeyboard::TranscriptionRecord> failed = dictating.stored().front();
        QCOMPARE(failed->status, std::optional(QStringLiteral("error")));
        const std::optional<QString> recording = FieldEncryptor::decrypt(failed->audioFilename);
        QVERIFY(recording && !recording->isEmpty());
        QCOMPARE(failed->duration, std::optional(2.0));

        harness.llmProxy.setAnswerText(transcript);
        dictating.refine.answer(200, QStringLiteral("Refined again."));
        session.retry().handleRetryButtonPressed();
        QVERIFY(harness.advanceUntil([&] {
            const auto records = dictating.stored();
            return records.size() != 1 || !records.front()->status;
        }));
        const auto records = dictating.stored();
        QCOMPARE(records.size(), std::size_t{1});
        const std::shared_ptr<OrvoKeyboard::TranscriptionRecord> record = records.front();
        QCOMPARE(record->id, failed->id);
        QVERIFY(!record->errorReason);
        QCOMPARE(record->decryptedText(), transcript);
        QVERIFY(record->refinedText && record->refinedText->startsWith(QStringLiteral("Refined again")));
        QCOMPARE(FieldEncryptor::decrypt(record->audioFilename), recording);
        QCOMPARE(record->duration, failed->duration);
        QCOMPARE(harness.log->count(QStringLiteral("Updated direct retry TranscriptionRecord: ")), 1);
    }

    // A full retry whose chat the proxy refuses with 401, while the account's token refresh is answered:
    // the refused credential ends the retry at once with the sign-in message, and no Retry is offered,
    // since another try would be refused the same way.
    void fullRetryRefusedByTheProxyEndsWithTheSignInMessage() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        CancelledRecordingSession cancelled;
        StopTesting::StopHarness& harness = cancelled.harness();
        QVERIFY(cancelled.recordAndCancel(fiveSeconds));
        QVERIFY(cancelled.waitForSavedMaterial());

        // The proxy's bearer is the account's token, which is about to expire: the retry refreshes it first,
        // and the stand-in answers the refresh.
        TestSupport::StandInBackEnd authBackEnd;
        TestSupport::StandInAuthService auth(authBackEnd);
        const CommonSettings::KeychainManager keychain(QStringLiteral("org.orvokeyboard.tests.retry.") +
                                                           QUuid::createUuid().toString(QUuid::Id128),
                                                       QStringLiteral("test-group"));
        const auto storage = std::make_shared<CommonAuth::TokenStorage>(
            keychain, cancelled.folder.filePath(QStringLiteral("platform-credential.lock")));
        const StandInAuthService::Session account = auth.signIn(QStringLiteral("ada@example.org"), 30s);
        storage->saveExternalAuthToken(
            CommonAuth::TokenResponse::TokenInfo::fromJson(CommonAuth::JsonReader(account.tokensJson())),
            account.deviceId, account.userId, QStringLiteral("INSTALL"), QStringLiteral("fingerprint"),
            CommonAuth::AuthType::email);
        QNetworkAccessManager network;
        CommonAuth::AuthDiagnostics journal(false);
        CommonAuth::AuthClient client(storage, CommonAuth::PowSolver(10), network, journal);
        client.configure(authBackEnd.baseUrl());
        CommonLLM::LLMClient::shared().registerAndActivate(
            CommonLLM::ProxyProvider::create(CommonLLM::ProxyProviderConfiguration::fixed(
                harness.llmBackEnd.baseUrl(), std::nullopt, [&client] { return client.getPlatformToken(); },
                std::nullopt, std::nullopt, std::nullopt, {}, CommonLLM::RoutingStrategy::balanced, 300,
                nullptr)));
        harness.llmBackEnd.setHandler("POST", StandInLLMProxy::chatRoute(), [](const auto&) {
            return StandInReply::serviceError(401, QStringLiteral("unauthorized"), QStringLiteral("expired"));
        });

        MenuBarAppState& session = cancelled.session();
        session.retry().handleRetryButtonPressed();
        QVERIFY(harness.advanceUntil([&] { return cancelled.machine().state().is<AppState::Failure>(); }));
        QCOMPARE(authBackEnd.requestCount(QStringLiteral("platform-auth/refresh")), 1);
        QCOMPARE(harness.chats().size(), 1);
        const QByteArray bearer = harness.chats().first().header("Authorization");
        QVERIFY(bearer.startsWith("Bearer "));
        QVERIFY(bearer != "Bearer " + account.accessToken.toUtf8());

        const QString signIn = QStringLiteral("Please sign in to continue.");
        QCOMPARE(session.errorMessage(), std::optional(signIn));
        QVERIFY(session.overlayPresenter().overlay().popup == std::optional(PopupContent::error(signIn)));
        QCOMPARE(session.overlayPresenter().errorPopupAction(), ErrorPopupActionKind::dismiss);
        QVERIFY(session.overlayPresenter().isNonRetryableError());
        QCOMPARE(session.overlayPresenter().errorPromptContent(signIn).actionKind,
                 OverlayErrorPromptAction::dismiss);
        // The prompt's button only dismisses: pressing Retry anyway sends nothing more.
        session.retry().handleRetryButtonPressed();
        harness.advanceUntil([] { return false; }, 1s);
        QVERIFY(cancelled.machine().state().is<AppState::Failure>());
        QCOMPARE(harness.chats().size(), 1);
    }

    // Outside retrying the retry changes nothing.
    void retryOutsideRetryingDoesNothing() {
        CancelledRecordingSession cancelled;
        cancelled.session().overlayPresenter().setContainer(ContainerPhase::recording);
        TestSupport::await(cancelled.session().retryFromCachedAudio());
        QVERIFY(cancelled.machine().state().is<AppState::Idle>());
        QCOMPARE(cancelled.session().overlayPresenter().overlay().container, ContainerPhase::recording);
        QVERIFY(!cancelled.session().errorMessage());
    }

    // The user cancelled a full retry and dictated again; what the batch route brings back for the old
    // retry afterwards, a failure or a transcript, leaves the newer dictation finishing as it was.
    void lateRetryResultLeavesTheNewerDictation_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("late failure") << true;
        QTest::newRow("late transcript") << false;
    }
    void lateRetryResultLeavesTheNewerDictation() {
        QFETCH(bool, fails);
        CancelledRecordingSession cancelled;
        StopTesting::StopHarness& harness = cancelled.harness();
        QVERIFY(cancelled.recordAndCancel(fiveSeconds));
        QVERIFY(cancelled.waitForSavedMaterial());

        harness.llmBackEnd.enqueue("POST", StandInLLMProxy::chatRoute(), StandInReply::hold());
        cancelled.session().retry().handleRetryButtonPressed();
        QVERIFY(harness.advanceUntil(
            [&] { return harness.llmBackEnd.heldCount(StandInLLMProxy::chatRoute()) == 1; }));
        QVERIFY(cancelled.machine().state().is<AppState::Retrying>());
        cancelled.machine().send(AppEvent::EscapeKeyDown{});
        QVERIFY(harness.advanceUntil([&] { return cancelled.machine().state().is<AppState::Idle>(); }));

        // The newer dictation waits for its refinement.
        cancelled.refine.backEnd.enqueue("POST", RefineService::refineRoute, StandInReply::hold());
        cancelled.dictation->scriptFinal(QStringLiteral("newer words"));
        QVERIFY(cancelled.dictation->pressAndHold());
        cancelled.dictation->capture(1.0);
        cancelled.dictation->release(1500);
        QVERIFY(harness.advanceUntil(
            [&] { return cancelled.refine.backEnd.heldCount(RefineService::refineRoute) == 1; }));
        QVERIFY(cancelled.machine().state().is<AppState::Finishing>());
        QCOMPARE(harness.llmBackEnd.heldCount(StandInLLMProxy::chatRoute()), 1);

        if (fails) {
            harness.llmBackEnd.setHandler("POST", StandInLLMProxy::chatRoute(), [](const auto&) {
                return StandInReply::serviceError(400, QStringLiteral("bad_request"),
                                                  QStringLiteral("rejected"));
            });
        } else {
            harness.llmProxy.setAnswerText(QStringLiteral("late words"));
        }
        harness.llmBackEnd.releaseHeld(StandInLLMProxy::chatRoute());
        if (fails) {
            QVERIFY(harness.advanceUntil([&] {
                return harness.log->count(QStringLiteral("Dropping stale retry failure (current=false")) == 1;
            }));
        } else {
            QVERIFY(harness.advanceUntil([&] {
                return harness.service().state() ==
                       TessimarCore::TranscriptionState::completed(QStringLiteral("late words"));
            }));
        }
        harness.advanceUntil([] { return false; }, std::chrono::seconds(1));
        QVERIFY(cancelled.machine().state().is<AppState::Finishing>());
        QVERIFY(!cancelled.session().errorMessage());
        QCOMPARE(cancelled.session().dictation().transcript.original, QStringLiteral("newer words"));
        QVERIFY(!cancelled.transcribedTexts.contains(QStringLiteral("late words")));

        // The newer dictation then completes as its own.
        cancelled.refine.backEnd.releaseHeld(RefineService::refineRoute);
        QVERIFY(harness.advanceUntil([&] { return !cancelled.machine().state().is<AppState::Finishing>(); }));
        QVERIFY(!cancelled.machine().state().is<AppState::Failure>());
        QCOMPARE(refineRequestsContaining(cancelled.refine, "late words"), 0);
        QCOMPARE(refineRequestsContaining(cancelled.refine, "newer words"), 1);
    }
};

ORVO_TEST_MAIN(tst_RetryFromCachedAudio)
#include "tst_RetryFromCachedAudio.moc"
