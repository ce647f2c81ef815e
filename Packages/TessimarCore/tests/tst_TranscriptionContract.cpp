#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Protocols/CommandContext.h>
#include <TessimarCore/Protocols/StubCommandExtractor.h>
#include <TessimarCore/Protocols/StubTranscriptionService.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QPointer>
#include <QTimer>

using namespace TessimarCore;
using TestSupport::await;

class tst_TranscriptionContract : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void states() {
        const QList<TranscriptionState> states{TranscriptionState::completed(QStringLiteral("x")),
                                               TranscriptionState::failed(QStringLiteral("y")),
                                               TranscriptionState::idle(),
                                               TranscriptionState::requestingPermission(),
                                               TranscriptionState::ready(),
                                               TranscriptionState::recording(),
                                               TranscriptionState::processing()};
        QStringList texts;
        QList<bool> active;
        for (const auto& state : states) {
            texts << state.statusText();
            active << state.isActive();
        }
        QCOMPARE(texts, (QStringList{"Done", "Failed", "Ready", "Requesting permission...", "Tap to speak",
                                     "Listening...", "Processing..."}));
        QCOMPARE(active, (QList<bool>{false, false, false, false, false, true, true}));
        QCOMPARE(TranscriptionState::failed(QStringLiteral("a")),
                 TranscriptionState::failed(QStringLiteral("a")));
        QVERIFY(!(TranscriptionState::failed(QStringLiteral("a")) ==
                  TranscriptionState::failed(QStringLiteral("b"))));
    }

    void events() {
        QCOMPARE(TranscriptionEvent::partial(QStringLiteral("a"), 0.5f),
                 TranscriptionEvent::partial(QStringLiteral("a"), 0.5f));
        QVERIFY(!(TranscriptionEvent::partial(QStringLiteral("a"), 0.5f) ==
                  TranscriptionEvent::partial(QStringLiteral("a"), 0.6f)));
        QVERIFY(!(TranscriptionEvent::silence(1.0) == TranscriptionEvent::silence(2.0)));
        QCOMPARE(TranscriptionEvent::vadFailed(), TranscriptionEvent::vadFailed());
    }

    void errorDescriptions() {
        QCOMPARE(TranscriptionError::unknown(QStringLiteral("Something odd")).errorDescription(),
                 QStringLiteral("Something odd"));
        QCOMPARE(TranscriptionError::recordingFailed(QStringLiteral("mic gone")).errorDescription(),
                 QStringLiteral("Recording failed: mic gone"));
        QCOMPARE(TranscriptionError::unsupportedLocale(QLocale(QStringLiteral("fr_FR"))).errorDescription(),
                 QStringLiteral("Language not supported: fr_FR"));
        QCOMPARE(TranscriptionError::noAudioInput().errorDescription(),
                 QStringLiteral("No audio input device available"));
    }

    void stubRunsWithoutAReader() {
        StubTranscriptionService service;
        QCOMPARE(service.state(), TranscriptionState::idle());
        await(service.startTranscription());
        QCOMPARE(service.state(), TranscriptionState::recording());
        QCOMPARE(await(service.stopTranscription()), StubTranscriptionService::placeholderTranscript);
        QCOMPARE(service.state(),
                 TranscriptionState::completed(StubTranscriptionService::placeholderTranscript));
    }

    void stubDeliversToTheLatestStream() {
        StubTranscriptionService service;
        const auto earlier = service.events();
        const auto events = service.events();
        QVERIFY(await(service.requestAuthorization()));
        QCOMPARE(service.state(), TranscriptionState::ready());
        await(service.startTranscription());
        await(service.stopTranscription());
        QCOMPARE(await(events->next()),
                 std::optional(TranscriptionEvent::partial(QStringLiteral("[Stub] Recording..."), 0.5f)));
        QCOMPARE(await(events->next()),
                 std::optional(TranscriptionEvent::final(StubTranscriptionService::placeholderTranscript)));
        QCOMPARE(await(events->next()), std::nullopt);
        QCOMPARE(earlier->bufferedCount(), std::size_t(0));
    }

    void stubRefusesWhenNotAuthorized() {
        StubTranscriptionService service;
        service.setAuthorized(false);
        QVERIFY_THROWS_EXCEPTION(TranscriptionError, await(service.startTranscription()));
    }

    void cancellingTheStopWait() {
        StubTranscriptionService service;
        const auto events = service.events();
        QTimer::singleShot(50, &service, [&service] { service.cancelTranscription(); });
        QVERIFY_THROWS_EXCEPTION(CommonKit::CancelledError, await(service.stopTranscription()));
        QCOMPARE(service.state(), TranscriptionState::idle());
        QVERIFY(events->isFinished());
    }

    void destroyedDuringTheStopWait() {
        auto* service = new StubTranscriptionService;
        QTimer::singleShot(50, [service] { delete service; });
        QVERIFY_THROWS_EXCEPTION(CommonKit::CancelledError, await(service->stopTranscription()));
    }

    void voiceIntents() {
        QCOMPARE(VoiceIntent::allCases().size(), std::size_t(14));
        QCOMPARE(VoiceIntent::fromRawValue(QStringLiteral("newParagraph")),
                 std::optional(VoiceIntent(VoiceIntent::newParagraph)));
        QVERIFY(!VoiceIntent::fromRawValue(QStringLiteral("New Paragraph")));
        QCOMPARE(VoiceIntent(VoiceIntent::remove).rawValue(), QStringLiteral("delete"));
        QCOMPARE(VoiceIntent(VoiceIntent::changeTone).displayName(), QStringLiteral("Change Tone"));
        QVERIFY(VoiceIntent(VoiceIntent::send).isMetaCommand());
        QVERIFY(VoiceIntent(VoiceIntent::shorten).requiresTarget());
        QVERIFY(!VoiceIntent(VoiceIntent::insert).requiresTarget());
        QCOMPARE(ToneStyle::fromRawValue(QStringLiteral("concise")),
                 std::optional(ToneStyle(ToneStyle::concise)));
        QCOMPARE(EditTarget::lastWords(2), EditTarget::lastWords(2));
        QVERIFY(!(EditTarget::lastWords(2) == EditTarget::lastCharacters(2)));
        QCOMPARE(IntentResult::ambiguous({VoiceIntent::undo, VoiceIntent::redo}).confidence(), 0.5f);
        QCOMPARE(IntentResult::content().confidence(), 1.0f);
    }

    void stubCommandExtractor_data() {
        QTest::addColumn<QString>("utterance");
        QTest::addColumn<QString>("intent"); // empty: content
        QTest::newRow("undo in capitals") << "  UNDO  "
                                          << "undo";
        QTest::newRow("delete is tested first") << "undo the delete"
                                                << "delete";
        QTest::newRow("substring redo") << "the word redone"
                                        << "redo";
        QTest::newRow("substring send") << "a godsend"
                                        << "send";
        QTest::newRow("chinese") << "请帮我润色一下"
                                 << "refine";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << " \n\t"
                               << "";
        QTest::newRow("dictation") << "see you tomorrow"
                                   << "";
    }

    void stubCommandExtractor() {
        QFETCH(QString, utterance);
        QFETCH(QString, intent);
        StubCommandExtractor extractor;
        const IntentResult result = await(extractor.extractIntent(utterance));
        if (intent.isEmpty())
            QCOMPARE(result, IntentResult::content());
        else
            QCOMPARE(result.intent().rawValue(), intent);
        QCOMPARE(extractor.supportedLocales().size(), 2);
    }
};

ORVO_TEST_MAIN(tst_TranscriptionContract)
#include "tst_TranscriptionContract.moc"
