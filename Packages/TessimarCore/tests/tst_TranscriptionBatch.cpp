#include "StopFixture.h"

#include <CommonAuth/TempOSSClient.h>
#include <CommonAuth/TempOSSError.h>
#include <CommonKit/LogKit.h>
#include <CommonLLM/LLMClient.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/Services/Transcription/BatchTranscription.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace TessimarCore;
using namespace StopTesting;
using namespace std::chrono_literals;
using TestSupport::StandInReply;

namespace {

const QByteArray audio = QByteArray("OggS recorded audio bytes").repeated(40);

QJsonObject refineAnswer(double refineElapsedMs, bool refined = true) {
    QJsonObject refine{{"status", refined ? "completed" : "skipped"}, {"elapsed_ms", refineElapsedMs}};
    if (refined)
        refine.insert("response", QJsonObject{{"refined_text", "Refined words."}, {"model_used", "m-1"}});
    return {{"asr", QJsonObject{{"status", "completed"}, {"text", "raw words"}}}, {"refine", refine}};
}

struct Batch {
    bool done = false;
    std::optional<TranscriptionResult> result;
    std::exception_ptr error;
};

std::shared_ptr<Batch> transcribeInBackground(LLMTranscriptionService& service, QByteArray bytes,
                                              double duration) {
    auto batch = std::make_shared<Batch>();
    [](LLMTranscriptionService& on, QByteArray data, double seconds,
       std::shared_ptr<Batch> into) -> QCoro::Task<> {
        try {
            into->result = co_await on.transcribe(data, AudioRecorder::Format::ogg, seconds, std::nullopt);
        } catch (...) {
            into->error = std::current_exception();
        }
        into->done = true;
    }(service, std::move(bytes), duration, batch);
    return batch;
}

} // namespace

// Whole recordings: the upload, the end-to-end request or the language model, and the retry of a stored
// recording.
class tst_TranscriptionBatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { settlePendingWork(); }

    void validEndToEndConfigurations_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<std::optional<QString>>("selectedText");
        QTest::addColumn<std::optional<QString>>("translation");
        QTest::addColumn<bool>("valid");
        const std::optional<QString> none;
        const std::optional<QString> empty = QString();
        const std::optional<QString> text = QStringLiteral("selected");
        QTest::newRow("dictation") << "dictation" << true << none << none << true;
        QTest::newRow("dictation with an empty selection") << "dictation" << true << empty << none << false;
        QTest::newRow("dictation not allowed") << "dictation" << false << none << none << false;
        QTest::newRow("dictation with a translation")
            << "dictation" << true << none << std::optional(QStringLiteral("en")) << true;
        QTest::newRow("edit") << "edit" << true << text << none << true;
        QTest::newRow("edit without a selection") << "edit" << true << none << none << false;
        QTest::newRow("edit with an empty selection") << "edit" << true << empty << none << false;
        QTest::newRow("edit with a translation")
            << "edit" << true << text << std::optional(QStringLiteral("en")) << false;
        QTest::newRow("another kind") << "command" << true << none << none << false;
    }
    void validEndToEndConfigurations() {
        QFETCH(QString, kind);
        QFETCH(bool, allowed);
        QFETCH(std::optional<QString>, selectedText);
        QFETCH(std::optional<QString>, translation);
        QFETCH(bool, valid);
        StreamingRefineConfig config = endToEndDictation();
        config.allowsEndToEndFallback = allowed;
        config.kind = kind;
        config.selectedText = selectedText;
        config.translationLanguage = translation;
        QCOMPARE(BatchTranscription::isValidEndToEndRefineConfig(config), valid);
        if (kind == QLatin1String("edit") && valid)
            QVERIFY(!BatchTranscription::makeRefineParameters(config, false)->mode);
    }

    // A clip whose length rounds to 0 ms is not sent end to end; 0.5 ms is.
    void clipDurations_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("endToEndRequests");
        QTest::newRow("0.0004 s") << 0.0004 << 0;
        QTest::newRow("0.0005 s") << 0.0005 << 1;
    }
    void clipDurations() {
        QFETCH(double, duration);
        QFETCH(int, endToEndRequests);
        StopHarness harness;
        harness.llmProxy.setAnswerText(QStringLiteral("model words"));
        harness.llmBackEnd.setHandler(
            "POST", StopHarness::asrRefineRoute,
            [](const TestSupport::RecordedRequest&) { return StandInReply::json(200, refineAnswer(10)); });
        harness.service().setStreamingRefineConfig(endToEndDictation());
        const auto batch = transcribeInBackground(harness.service(), audio, duration);
        QVERIFY(harness.advanceUntil([&] { return batch->done; }, 5s));
        QVERIFY(!batch->error);
        QCOMPARE(harness.llmBackEnd.requestCount(StopHarness::asrRefineRoute), endToEndRequests);
        if (endToEndRequests) {
            QCOMPARE(batch->result->text, QStringLiteral("raw words"));
            const QJsonObject body =
                QJsonDocument::fromJson(harness.llmBackEnd.requests(StopHarness::asrRefineRoute)[0].body)
                    .object();
            QCOMPARE(body["audio"].toObject()["duration_ms"].toInt(), 1);
            QVERIFY(harness.chats().isEmpty());
        } else {
            QCOMPARE(batch->result->text, QStringLiteral("model words"));
            QCOMPARE(harness.logLines(QStringLiteral("E2E asr-refine skipped: unknown clip duration")).size(),
                     1);
            QCOMPARE(harness.chats().size(), 1);
        }
    }

    // What the end-to-end request carries, and what its answer leaves on the service: the raw text as the
    // transcript, the refinement as a fallback refinement, and the network time without the refine stage.
    void endToEndRequestAndAnswer_data() {
        QTest::addColumn<double>("refineElapsedMs");
        QTest::addColumn<bool>("networkIsZero");
        QTest::newRow("refine stage of 100 ms in a 300 ms answer") << 100.0 << false;
        QTest::newRow("refine stage longer than the request") << 1e9 << true;
    }
    void endToEndRequestAndAnswer() {
        QFETCH(double, refineElapsedMs);
        QFETCH(bool, networkIsZero);
        StopHarness harness;
        harness.llmBackEnd.setHandler("POST", StopHarness::asrRefineRoute,
                                      [=](const TestSupport::RecordedRequest&) {
                                          return StandInReply::json(200, refineAnswer(refineElapsedMs));
                                      });
        harness.llmBackEnd.enqueue("POST", StopHarness::asrRefineRoute, StandInReply::hold());
        harness.service().setStreamingRefineConfig(endToEndDictation());
        QElapsedTimer total;
        total.start();
        const auto batch = transcribeInBackground(harness.service(), audio, 2.0);
        QVERIFY(harness.llmBackEnd.waitForRequests(StopHarness::asrRefineRoute, 1));
        QTest::qWait(300);
        harness.llmBackEnd.releaseHeld(StopHarness::asrRefineRoute);
        QVERIFY(harness.advanceUntil([&] { return batch->done; }, 5s));
        const double totalSeconds = double(total.nsecsElapsed()) / 1e9;
        QVERIFY(!batch->error);
        QCOMPARE(batch->result->text, QStringLiteral("raw words"));

        const auto request = harness.llmBackEnd.requests(StopHarness::asrRefineRoute).value(0);
        const QJsonObject sent = QJsonDocument::fromJson(request.body).object()["audio"].toObject();
        QCOMPARE(sent["content_hash"].toString(),
                 QString::fromLatin1(QCryptographicHash::hash(audio, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(sent["duration_ms"].toInt(), 2000);
        QCOMPARE(sent["format"].toString(), QStringLiteral("ogg"));
        const auto put = harness.storage.uploads().value(0);
        QCOMPARE(put.body, audio);
        QVERIFY2(sent["url"].toString().endsWith(
                     QStringLiteral("/oss/object/%1").arg(TestSupport::StandInObjectStorage::keyOf(put))),
                 qPrintable(sent["url"].toString()));

        auto& service = harness.service();
        QCOMPARE(service.lastStreamingRefineResult()->refinedText, QStringLiteral("Refined words."));
        QCOMPARE(service.lastStreamingRefineResult()->modelUsed, std::optional(QStringLiteral("m-1")));
        QCOMPARE(service.lastStreamingRefineResult()->elapsedDuration,
                 std::optional(refineElapsedMs / 1000.0));
        QCOMPARE(service.lastRefineResultSource(),
                 std::optional(RefineResultSource(RefineResultSource::httpFallback)));
        QCOMPARE(service.lastStreamingRefineKind(), std::optional(QStringLiteral("dictation")));
        QVERIFY(service.lastASRNetworkDuration());
        QCOMPARE(*service.lastASRNetworkDuration() == 0.0, networkIsZero);
        if (!networkIsZero) {
            QVERIFY(*service.lastASRNetworkDuration() >= 0.2);
            QVERIFY(*service.lastASRNetworkDuration() <= totalSeconds - 0.1);
        }
        QCOMPARE(batch->result->asrNetworkDuration, service.lastASRNetworkDuration());
        QVERIFY(harness.chats().isEmpty());
    }

    // An end-to-end executor that is unavailable hands the recording to the language model as an
    // audio address, with its duration in a header.
    void unavailableEndToEndFallsBackToTheModel() {
        StopHarness harness;
        harness.llmProxy.setAnswerText(QStringLiteral("model words"));
        harness.llmBackEnd.enqueue("POST", StopHarness::asrRefineRoute, StandInReply::empty(404));
        harness.service().setStreamingRefineConfig(endToEndDictation());
        harness.service().setDictionary(QStringList{QStringLiteral("Orvo")});
        const auto batch = transcribeInBackground(harness.service(), audio, 1.25);
        QVERIFY(harness.advanceUntil([&] { return batch->done; }, 5s));
        QVERIFY2(!batch->error, "the model was not asked");
        QCOMPARE(batch->result->text, QStringLiteral("model words"));
        QCOMPARE(batch->result->dictionaryCount, std::optional<qint64>(1));
        QCOMPARE(harness.logLines(QStringLiteral("E2E asr-refine unavailable (")).size(), 1);
        const auto chats = harness.chats();
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats[0].header("x-orvo-audio-duration-ms"), QByteArray("1250"));
        const QString body = QString::fromUtf8(chats[0].body);
        const auto put = harness.storage.uploads().value(0);
        QVERIFY2(body.contains(
                     QStringLiteral("/oss/object/%1").arg(TestSupport::StandInObjectStorage::keyOf(put))),
                 qPrintable(body));
        QVERIFY(body.contains(QStringLiteral("User dictionary: Orvo")));
        QCOMPARE(harness.service().lastAudioFileType(), std::optional(QStringLiteral("audio/ogg")));
        QCOMPARE(harness.service().lastAudioFileSize(), std::optional<qint64>(audio.size()));
        QVERIFY(harness.service().lastOSSProvider());
    }

    // A presign answered 503 is asked again once, after the pause; a file too large is not.
    void uploadRetries() {
        StopHarness harness;
        harness.llmProxy.setAnswerText(QStringLiteral("model words"));
        harness.storageBackEnd.enqueue(
            "POST", StopHarness::presignRoute,
            StandInReply::serviceError(503, QStringLiteral("busy"), QStringLiteral("busy")));
        const auto batch = transcribeInBackground(harness.service(), audio, 1.0);
        QVERIFY(QTest::qWaitFor([&] {
            return !harness.logLines(QStringLiteral("TempOSS upload failed transiently, retrying once"))
                        .isEmpty();
        }));
        QCOMPARE(harness.storageBackEnd.requestCount(StopHarness::presignRoute), 1);
        QTest::qWait(200);
        harness.time.advance(450ms);
        QCOMPARE(harness.storageBackEnd.requestCount(StopHarness::presignRoute), 1);
        QVERIFY(harness.advanceUntil([&] { return batch->done; }, 5s));
        QVERIFY(!batch->error);
        QCOMPARE(batch->result->text, QStringLiteral("model words"));
        QVERIFY(harness.storageBackEnd.requestCount(StopHarness::presignRoute) >= 2);
    }

    void fileTooLargeIsNotRetried() {
        StopHarness harness;
        const auto batch = transcribeInBackground(
            harness.service(), QByteArray(CommonAuth::TempOSSClient::defaultMaxFileSize + 1, 'x'), 1.0);
        QVERIFY(harness.advanceUntil([&] { return batch->done; }, 2s));
        QVERIFY(batch->error);
        try {
            std::rethrow_exception(batch->error);
        } catch (const CommonAuth::TempOSSError& error) {
            QCOMPARE(error.kind(), CommonAuth::TempOSSError::Kind::fileTooLarge);
        }
        QVERIFY(harness.logLines(QStringLiteral("retrying once")).isEmpty());
        QCOMPARE(harness.storageBackEnd.requestCount(StopHarness::presignRoute), 0);
    }

    // A request belongs to its owner: one whose owner is destroyed while the upload is in flight gives up
    // there, neither asks the model nor reports the upload; one whose owner lives on finishes.
    void requestsEndWithTheirOwner_data() {
        QTest::addColumn<bool>("ownerDestroyed");
        QTest::newRow("the owner lives on") << false;
        QTest::newRow("the owner is destroyed during the upload") << true;
    }
    void requestsEndWithTheirOwner() {
        QFETCH(bool, ownerDestroyed);
        StopHarness harness;
        harness.llmProxy.setAnswerText(QStringLiteral("model words"));
        harness.storageBackEnd.enqueue("POST", StopHarness::presignRoute, StandInReply::hold());
        auto owner = std::make_unique<QObject>();
        BatchTranscription::Inputs inputs;
        inputs.sleep = harness.time.stopTiming().sleep;
        BatchTranscription request(CommonLLM::LLMClient::shared(), std::move(inputs), owner.get());
        auto outcome = std::make_shared<std::pair<std::optional<QString>, std::exception_ptr>>();
        [](BatchTranscription& on,
           std::shared_ptr<std::pair<std::optional<QString>, std::exception_ptr>> into) -> QCoro::Task<> {
            try {
                into->first =
                    co_await on.transcribe(audio, AudioRecorder::Format::ogg, 1.0, std::nullopt, {});
            } catch (...) {
                into->second = std::current_exception();
            }
        }(request, outcome);
        QVERIFY(harness.storageBackEnd.waitForRequests(StopHarness::presignRoute, 1));
        if (ownerDestroyed)
            owner.reset();
        harness.storageBackEnd.releaseHeld(StopHarness::presignRoute);
        QVERIFY(harness.advanceUntil([&] { return outcome->first || outcome->second; }, 5s));
        if (!ownerDestroyed) {
            QCOMPARE(outcome->first, std::optional(QStringLiteral("model words")));
            QVERIFY(request.upload());
            QCOMPARE(harness.chats().size(), 1);
            return;
        }
        QVERIFY(outcome->second);
        try {
            std::rethrow_exception(outcome->second);
        } catch (const TranscriptionError& error) {
            QCOMPARE(error.kind(), TranscriptionError::Kind::sessionInvalidated);
        } catch (...) {
            QFAIL(qPrintable(CommonKit::describeError(std::current_exception())));
        }
        QVERIFY(!request.upload());
        QVERIFY(harness.chats().isEmpty());
    }

    void savedAudioFormats_data() {
        QTest::addColumn<std::optional<QString>>("type");
        QTest::addColumn<QString>("filename");
        QTest::addColumn<AudioRecorder::Format>("format");
        QTest::newRow("the stored type wins")
            << std::optional(QStringLiteral("audio/wav")) << "a.ogg" << AudioRecorder::Format::wav;
        QTest::newRow("no type, m4a name")
            << std::optional<QString>() << "a.m4a" << AudioRecorder::Format::m4a;
        QTest::newRow("spaced capitals")
            << std::optional(QStringLiteral("  AUDIO/OGG ")) << "a" << AudioRecorder::Format::ogg;
        QTest::newRow("opus") << std::optional(QStringLiteral("audio/opus")) << "a.wav"
                              << AudioRecorder::Format::ogg;
        QTest::newRow("nothing known")
            << std::optional(QStringLiteral("audio/mpeg")) << "a.mp3" << AudioRecorder::Format::ogg;
        QTest::newRow("unknown type, wav name")
            << std::optional(QStringLiteral("audio/x-wav")) << "a.wav" << AudioRecorder::Format::wav;
    }
    void savedAudioFormats() {
        QFETCH(std::optional<QString>, type);
        QFETCH(QString, filename);
        QFETCH(AudioRecorder::Format, format);
        QCOMPARE(LLMTranscriptionService::savedAudioFormat(type, filename), format);
    }

    // Audio the caller names the type of goes to the model alone: uploaded as that type, no end-to-end
    // request and no prompt whatever the service holds, the duration sent beside it; the state and the
    // timings follow the request, and the model's annotation replaces earlier ones only when it has one.
    void uploadedAudioGoesToTheModelAlone_data() {
        QTest::addColumn<bool>("annotated");
        QTest::newRow("the model names language and emotion") << true;
        QTest::newRow("the model names nothing") << false;
    }
    void uploadedAudioGoesToTheModelAlone() {
        QFETCH(bool, annotated);
        StopHarness harness;
        // The first answer names English and calm; the second names Chinese and neutral, or nothing.
        auto answers = std::make_shared<int>(0);
        harness.llmBackEnd.setHandler(
            "POST", TestSupport::StandInLLMProxy::chatRoute(),
            [annotated, answers](const TestSupport::RecordedRequest&) {
                const bool first = (*answers)++ == 0;
                QJsonObject completion = TestSupport::StandInLLMProxy::completion(
                    first ? QStringLiteral("earlier words") : QStringLiteral("heard words"));
                if (!first && !annotated)
                    return StandInReply::json(200, completion);
                QJsonArray choices = completion["choices"].toArray();
                QJsonObject choice = choices[0].toObject();
                QJsonObject message = choice["message"].toObject();
                message["annotations"] = QJsonArray{QJsonObject{{"type", "audio_info"},
                                                                {"language", first ? "en" : "zh"},
                                                                {"emotion", first ? "calm" : "neutral"}}};
                choice["message"] = message;
                choices[0] = choice;
                completion["choices"] = choices;
                return StandInReply::json(200, completion);
            });
        harness.llmBackEnd.setHandler("POST", StopHarness::asrRefineRoute,
                                      [](const auto&) { return StandInReply::json(200, refineAnswer(10)); });
        // What a dictation left: a prompt's dictionary, annotations and timings.
        LLMTranscriptionService& service = harness.service();
        service.setDictionary(QStringList{QStringLiteral("Orvo")});
        const auto first = transcribeInBackground(service, audio, 2.0);
        QVERIFY(harness.advanceUntil([&] { return first->done; }, 5s));
        QVERIFY(!first->error);
        QCOMPARE(service.detectedLanguage(), std::optional(QStringLiteral("en")));
        // With a system prompt.
        QCOMPARE(harness.chats().front().jsonBody()["messages"].toArray().size(), 2);
        service.setStreamingRefineConfig(endToEndDictation());

        auto text = std::make_shared<std::optional<QString>>();
        [](LLMTranscriptionService& on, std::shared_ptr<std::optional<QString>> into) -> QCoro::Task<> {
            *into = co_await on.transcribeUploadedAudio(audio, QStringLiteral("audio/m4a"), 3.25);
        }(service, text);
        QCOMPARE(service.state(), TranscriptionState::processing());
        QCOMPARE(service.lastRecordingDuration(), 0.0);
        QVERIFY(!service.lastAudioStopDuration() && !service.lastAudioSaveDuration());
        QVERIFY(harness.advanceUntil([&] { return text->has_value(); }, 5s));

        QCOMPARE(**text, QStringLiteral("heard words"));
        QCOMPARE(service.state(), TranscriptionState::completed(QStringLiteral("heard words")));
        QCOMPARE(harness.llmBackEnd.requestCount(StopHarness::asrRefineRoute), 0);
        QCOMPARE(harness.chats().size(), 2);
        const TestSupport::RecordedRequest chat = harness.chats().last();
        const QJsonArray messages = chat.jsonBody()["messages"].toArray();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].toObject()["role"].toString(), QStringLiteral("user"));
        QCOMPARE(chat.header("x-orvo-audio-duration-ms"), QByteArray("3250"));
        QVERIFY(harness.storageBackEnd.requests(StopHarness::presignRoute).last().body.contains("audio/m4a"));
        QVERIFY(service.lastASRNetworkDuration());
        QVERIFY(service.lastOSSProvider());
        QCOMPARE(service.detectedLanguage(), std::optional(QString::fromLatin1(annotated ? "zh" : "en")));
        QCOMPARE(service.detectedEmotion(),
                 std::optional(QString::fromLatin1(annotated ? "neutral" : "calm")));
    }

    // An upload that fails leaves the service failed with its description and throws it.
    void uploadedAudioThatCannotBeUploadedFails() {
        StopHarness harness;
        LLMTranscriptionService& service = harness.service();
        try {
            TestSupport::await(service.transcribeUploadedAudio(
                QByteArray(CommonAuth::TempOSSClient::defaultMaxFileSize + 1, 'x'),
                QStringLiteral("audio/wav"), 1.0));
            QFAIL("an oversized recording was transcribed");
        } catch (const CommonAuth::TempOSSError& error) {
            QCOMPARE(error.kind(), CommonAuth::TempOSSError::Kind::fileTooLarge);
            QCOMPARE(service.state(), TranscriptionState::failed(error.errorDescription()));
        }
        QVERIFY(harness.chats().isEmpty());
    }

    // A stored recording is transcribed again as a whole cycle of the service; a missing one is not.
    void retryFromStoredRecording() {
        StopHarness harness;
        harness.llmProxy.setAnswerText(QStringLiteral("again"));
        const auto stored = TestSupport::await(
            RecordingHistoryManager::shared().saveAudioFileInBackground(audio, 1000, QStringLiteral("wav")));
        QVERIFY(stored);
        auto outcome = std::make_shared<std::optional<QString>>();
        [](LLMTranscriptionService& service, QString name,
           std::shared_ptr<std::optional<QString>> into) -> QCoro::Task<> {
            *into =
                co_await service.retryFromAudioFile(name, QStringLiteral("audio/wav"), 1200.0, std::nullopt);
        }(harness.service(), stored->filename, outcome);
        QVERIFY(harness.advanceUntil([&] { return outcome->has_value(); }, 5s));
        QCOMPARE(**outcome, QStringLiteral("again"));
        QCOMPARE(harness.service().lastRecordingDuration(), 599.0);
        QCOMPARE(harness.service().state(), TranscriptionState::completed(QStringLiteral("again")));
        QCOMPARE(drainEvents(harness.events), QStringList({"final:again", "end"}));
        QCOMPARE(harness.service().lastAudioFileType(), std::optional(QStringLiteral("audio/wav")));
        RecordingHistoryManager::shared().deleteAudioFile(stored->filename);

        try {
            TestSupport::await(harness.service().retryFromAudioFile(
                QStringLiteral("missing.ogg"), std::nullopt, std::nullopt, std::nullopt));
            QFAIL("a missing recording was transcribed");
        } catch (const TranscriptionError& error) {
            QCOMPARE(error.errorDescription(), QStringLiteral("Recording file not found"));
        }
        QCOMPARE(harness.service().state(), TranscriptionState::completed(QStringLiteral("again")));
    }
};

ORVO_TEST_MAIN(tst_TranscriptionBatch)
#include "tst_TranscriptionBatch.moc"
