#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <CommonKit/TaskLauncher.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

#include <Dictation/Dictation.h>
#include <functional>
#include <memory>

using namespace OrvoKeyboardHelper;
using TessimarCore::TranscriptionAudioAttachment;

using Write = std::function<void(Dictation&)>;
Q_DECLARE_METATYPE(Write)

namespace {

TranscriptionAudioAttachment recording() {
    TranscriptionAudioAttachment attachment;
    attachment.file.filename = QStringLiteral("kept.ogg");
    attachment.file.durationMS = 6000;
    attachment.fileType = QStringLiteral("audio/ogg");
    return attachment;
}

// A dictation with every part of its state away from where a new one starts.
void fill(Dictation& dictation) {
    OrvoKeyboard::DictationContext editor;
    editor.bundleId = QStringLiteral("org.example.editor");
    dictation.start.context = editor;
    dictation.start.liveASRPromptSnapshot = QStringLiteral("prompt");
    dictation.start.refineConfigBoundEditMode = false;
    dictation.editSelection.isEditing = true;
    dictation.editSelection.selectedText = QStringLiteral("selected");
    dictation.transcript.original = QStringLiteral("heard words");
    dictation.transcript.raw = QStringLiteral("heard words");
    dictation.transcript.detectedLanguage = QStringLiteral("de");
    dictation.recording.duration = 6.5;
    dictation.refine.kind = QStringLiteral("edit");
    dictation.retry.directRetryTargetRecordID = QUuid::createUuid();
    dictation.retry.savedProcessingCancellationRecord = true;
    dictation.retry.processingCancelRetryRequested = true;
    dictation.setHasSuccessfulTranscription(true);
    dictation.setStopAudioAttachment(recording());
    dictation.setProcessingCancelRetryPending(true);

    dictation.activeRefineAttempt = QUuid::createUuid();
    dictation.setPendingRefineResult(QStringLiteral("Refined words."));
    TessimarCore::StreamingTranscriptionResult whole;
    whole.text = QStringLiteral("early words");
    dictation.earlyRawDelivery =
        Dictation::EarlyRawDelivery{whole, {}, TessimarCore::DictationPunctuationMode::smart, {}, {}};
    dictation.historyPendingInsertion =
        Dictation::HistoryPendingInsertion{QDateTime::currentDateTimeUtc(), {}};
}

} // namespace

class tst_Dictation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each write runs twice; the count is how many notifications the two writes made together. Flags
    // notify when they change; results and recordings, which have no equality, on every write.
    void retryMaterialNotifiesAsItChanges_data() {
        QTest::addColumn<Write>("write");
        QTest::addColumn<int>("notifications");
        QTest::newRow("the transcription succeeded, written twice")
            << Write([](Dictation& d) { d.setHasSuccessfulTranscription(true); }) << 1;
        QTest::newRow("the transcription did not succeed, as a new dictation starts")
            << Write([](Dictation& d) { d.setHasSuccessfulTranscription(false); }) << 0;
        QTest::newRow("the refinement's result kept for an instant retry")
            << Write([](Dictation& d) { d.setPendingRefineResult(QStringLiteral("text")); }) << 2;
        QTest::newRow("no refinement result, written twice")
            << Write([](Dictation& d) { d.setPendingRefineResult(std::nullopt); }) << 2;
        QTest::newRow("the stopped recording")
            << Write([](Dictation& d) { d.setStopAudioAttachment(recording()); }) << 2;
        QTest::newRow("the cancelled processing waits for its material")
            << Write([](Dictation& d) { d.setProcessingCancelRetryPending(true); }) << 1;
    }
    void retryMaterialNotifiesAsItChanges() {
        QFETCH(Write, write);
        Dictation dictation;
        QSignalSpy notified(&dictation, &Dictation::retryMaterialChanged);
        write(dictation);
        write(dictation);
        QTEST(int(notified.count()), "notifications");
    }

    // The successor of a cancelled processing is what a retry starts from: the recording, its transcript,
    // the selection, the retry's target and the cancellation's record go on; the refinement in flight, its
    // result, the early raw text and the history save that waited for the insertion do not.
    void aContinuationKeepsTheMaterialButNotTheProcessing() {
        Dictation cancelled;
        fill(cancelled);
        const std::unique_ptr<Dictation> next = cancelled.continuedAfterCancelledProcessing();

        QCOMPARE(next->start.context, cancelled.start.context);
        QCOMPARE(next->start.liveASRPromptSnapshot, cancelled.start.liveASRPromptSnapshot);
        QCOMPARE(next->start.refineConfigBoundEditMode, std::optional(false));
        QVERIFY(next->editSelection.isEditing);
        QCOMPARE(next->editSelection.selectedText, cancelled.editSelection.selectedText);
        QCOMPARE(next->transcript.original, QStringLiteral("heard words"));
        QCOMPARE(next->transcript.detectedLanguage, std::optional<QString>(QStringLiteral("de")));
        QCOMPARE(next->recording.duration, 6.5);
        QCOMPARE(next->refine.kind, std::optional<QString>(QStringLiteral("edit")));
        QCOMPARE(next->retry.directRetryTargetRecordID, cancelled.retry.directRetryTargetRecordID);
        QVERIFY(next->retry.savedProcessingCancellationRecord);
        QVERIFY(next->retry.processingCancelRetryRequested);
        QVERIFY(next->hasSuccessfulTranscription());
        QCOMPARE(next->stopAudioAttachment()->file.filename, QStringLiteral("kept.ogg"));
        QVERIFY(next->processingCancelRetryPending());

        QVERIFY(!next->activeRefineAttempt);
        QVERIFY(!next->pendingRefineResult());
        QVERIFY(!next->earlyRawDelivery);
        QVERIFY(!next->historyPendingInsertion);
        QVERIFY(!next->contextEnrichmentTask);
    }

    // The context enrichment belongs to its dictation: it is cancelled when the dictation goes.
    void theEnrichmentEndsWithItsDictation() {
        auto dictation = std::make_unique<Dictation>();
        auto sleeping = std::make_shared<CommonKit::Completion<bool>>();
        auto cancelled = std::make_shared<bool>(false);
        QObject context;
        dictation->contextEnrichmentTask = CommonKit::launch(
            &context, [sleeping, cancelled](CommonKit::CancellationToken token) -> QCoro::Task<> {
                const CommonKit::CancellationRegistration registration =
                    token.onCancel([sleeping] { sleeping->resolve(false); });
                *cancelled = !co_await CommonKit::awaitCompletion(sleeping);
            });
        QTRY_VERIFY(dictation->contextEnrichmentTask->hasStarted());
        const CommonKit::TaskHandle task = *dictation->contextEnrichmentTask;
        dictation.reset();
        QTRY_VERIFY(task.isFinished());
        QVERIFY(*cancelled);
    }
};

ORVO_TEST_MAIN(tst_Dictation)
#include "tst_Dictation.moc"
