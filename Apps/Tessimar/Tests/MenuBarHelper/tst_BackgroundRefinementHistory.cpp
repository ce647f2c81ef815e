#include "DictationStore.h"

#include <CommonKit/BundleInfo.h>
#include <CommonKit/LogKit.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelSaveNotifier.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QProcess>

#include <Models/RefineRetryError.h>
#include <Services/BackgroundRefinementHistory.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::ModelContext;
using OrvoKeyboard::TranscriptionRecord;
using Receipt = BackgroundRefinementHistory::Receipt;

namespace {

const QString account = QStringLiteral("user-1");
const QDateTime savedAt = QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);

// A change to the stored record, or to the call, after the receipt was taken.
enum class Change {
    none,
    noCurrentAccount,
    otherCurrentAccount,
    blankText,
    recordDeleted,
    otherRecordAccount,
    attemptCleared,
    otherResult,
    updatedAgain,
    failed,
    promptMode,
    editRecording,
    translation,
    editDetected,
};

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::HistoryRetryMode)
Q_DECLARE_METATYPE(std::optional<QString>)

// Late refinements into saved records and the retry's claim, against a real store file.
class tst_BackgroundRefinementHistory : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationStore> history;

    // A direct dictation saved as waiting for its late refinement.
    std::shared_ptr<TranscriptionRecord> storePending() {
        auto record = std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("raw words"), QStringLiteral("raw words"),
            QStringLiteral("Direct"), QStringLiteral("en"), 2.0, QStringLiteral("dictation"), std::nullopt);
        record->setEncryptedText(QStringLiteral("raw words"));
        record->metaUserId = account;
        record->backgroundRefinementAttemptID = QUuid::createUuid();
        record->backgroundRefinementResultID = QStringLiteral("result-1");
        record->updatedAt = savedAt;
        history->save(record);
        return record;
    }

    bool apply(const QString& text, const Receipt& receipt, const std::optional<QString>& current = account) {
        return TestSupport::await(BackgroundRefinementHistory::apply(
            text, receipt, current, history->container(), history->lockPath()));
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.lateref"),
             QStringLiteral("2.4.0"),
             QStringLiteral("1"),
             {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
    }

    void init() { history = std::make_unique<DictationStore>(); }
    void cleanup() { history.reset(); }

    void receipts_data() {
        QTest::addColumn<std::optional<QString>>("userId");
        QTest::addColumn<bool>("attempt");
        QTest::addColumn<std::optional<QString>>("result");
        QTest::addColumn<bool>("taken");
        const std::optional<QString> none;
        const auto text = [](const char* value) { return std::optional(QString::fromUtf8(value)); };
        QTest::addRow("a complete marker") << text("user-1") << true << text("r") << true;
        QTest::addRow("no account") << none << true << text("r") << false;
        QTest::addRow("an empty account") << text("") << true << text("r") << false;
        QTest::addRow("no attempt") << text("user-1") << false << text("r") << false;
        QTest::addRow("no result") << text("user-1") << true << none << false;
        QTest::addRow("an empty result") << text("user-1") << true << text("") << false;
    }
    void receipts() {
        QFETCH(std::optional<QString>, userId);
        QFETCH(bool, attempt);
        QFETCH(std::optional<QString>, result);
        QFETCH(bool, taken);
        TranscriptionRecord record;
        record.id = QUuid::createUuid();
        record.metaUserId = userId;
        record.backgroundRefinementAttemptID = attempt ? std::optional(QUuid::createUuid()) : std::nullopt;
        record.backgroundRefinementResultID = result;
        record.updatedAt = savedAt;
        const std::optional<Receipt> receipt = BackgroundRefinementHistory::receipt(record);
        QCOMPARE(receipt.has_value(), taken);
        if (taken)
            QCOMPARE(*receipt,
                     (Receipt{record.id, *userId, *record.backgroundRefinementAttemptID, *result, savedAt}));
    }

    // Each rule in order, one change at a time; the first row is the one that is written.
    void applyRules_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("applied");
        QTest::addRow("nothing changed: written") << Change::none << true;
        QTest::addRow("no account now") << Change::noCurrentAccount << false;
        QTest::addRow("another account now") << Change::otherCurrentAccount << false;
        QTest::addRow("a text of spaces and line breaks") << Change::blankText << false;
        QTest::addRow("the record was deleted") << Change::recordDeleted << false;
        QTest::addRow("the record belongs to another account") << Change::otherRecordAccount << false;
        QTest::addRow("the record's attempt was cleared") << Change::attemptCleared << false;
        QTest::addRow("the record waits for another result") << Change::otherResult << false;
        QTest::addRow("the record was updated since") << Change::updatedAgain << false;
        QTest::addRow("the record failed") << Change::failed << false;
        QTest::addRow("the record is in the prompt mode") << Change::promptMode << false;
        QTest::addRow("the record is an edit") << Change::editRecording << false;
        QTest::addRow("the record is a translation") << Change::translation << false;
        QTest::addRow("the record carries edit detection") << Change::editDetected << false;
    }
    void applyRules() {
        QFETCH(Change, change);
        QFETCH(bool, applied);
        const auto stored = storePending();
        const Receipt receipt = *BackgroundRefinementHistory::receipt(*stored);
        {
            ModelContext editor(history->container());
            const auto record = DictationStore::fetch(stored->id, editor);
            switch (change) {
            case Change::recordDeleted:
                editor.remove(record);
                break;
            case Change::otherRecordAccount:
                record->metaUserId = QStringLiteral("user-2");
                break;
            case Change::attemptCleared:
                record->backgroundRefinementAttemptID = std::nullopt;
                break;
            case Change::otherResult:
                record->backgroundRefinementResultID = QStringLiteral("result-2");
                break;
            case Change::updatedAgain:
                record->updatedAt = savedAt.addMSecs(1);
                break;
            case Change::failed:
                record->status = QStringLiteral("error");
                break;
            case Change::promptMode:
                record->mode = QStringLiteral("Prompt");
                break;
            case Change::editRecording:
                record->recordingMode = QStringLiteral("edit");
                break;
            case Change::translation:
                record->targetTranslationLanguage = QStringLiteral("de");
                break;
            case Change::editDetected:
                record->editedTextStatus = QStringLiteral("NOT_EXTRACTED");
                break;
            default:
                break;
            }
            editor.save();
        }
        const std::optional<QString> current = change == Change::noCurrentAccount ? std::nullopt
                                               : change == Change::otherCurrentAccount
                                                   ? std::optional(QStringLiteral("user-2"))
                                                   : std::optional(account);
        const QString text =
            change == Change::blankText ? QStringLiteral(" \n ") : QStringLiteral(" Refined words. ");
        QCOMPARE(apply(text, receipt, current), applied);
        if (change == Change::recordDeleted)
            return;
        const TranscriptionRecord now = history->reread(stored->id);
        QCOMPARE(now.refinedText, applied ? std::optional(text) : std::optional(QStringLiteral("raw words")));
        QCOMPARE(now.backgroundRefinementAttemptID.has_value(), !applied && change != Change::attemptCleared);
        QCOMPARE(now.backgroundRefinementResultID.has_value(), !applied);
        if (applied)
            QCOMPARE(now.updatedAt, std::optional(savedAt));
    }

    void aSecondApplyOfTheSameReceiptIsRefused() {
        const auto stored = storePending();
        const Receipt receipt = *BackgroundRefinementHistory::receipt(*stored);
        QVERIFY(apply(QStringLiteral("First."), receipt));
        QVERIFY(!apply(QStringLiteral("Second."), receipt));
        QCOMPARE(history->reread(stored->id).refinedText, std::optional(QStringLiteral("First.")));
    }

    // Refusals of the caller's account come before the lock: they answer while another process holds it.
    void anotherAccountIsRefusedWithoutTheLock() {
        const auto stored = storePending();
        const Receipt receipt = *BackgroundRefinementHistory::receipt(*stored);
        QProcess holder;
        holder.start(QStringLiteral("/usr/bin/flock"),
                     {history->lockPath(), QStringLiteral("-c"), QStringLiteral("echo held; read line")});
        QVERIFY(holder.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return holder.readAllStandardOutput().contains("held"); }, 20000));
        QVERIFY(!apply(QStringLiteral("Refined."), receipt, QStringLiteral("user-2")));
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
    }

    // A retry's claim withdraws the record from its pending late refinement, and refreshes the caller's
    // object from the store without saving it.
    void aClaimWithdrawsThePendingRefinement() {
        const auto stored = storePending();
        const Receipt receipt = *BackgroundRefinementHistory::receipt(*stored);
        {
            ModelContext editor(history->container());
            const auto record = DictationStore::fetch(stored->id, editor);
            record->status = QStringLiteral("error");
            record->updatedAt = savedAt;
            editor.save();
        }
        auto context = std::make_shared<ModelContext>(history->container());
        const auto record = DictationStore::fetch(stored->id, *context);
        // Changed in the store behind the caller's back.
        {
            ModelContext other(history->container());
            DictationStore::fetch(stored->id, other)->editedTextStatus = QStringLiteral("NOT_EXTRACTED");
            other.save();
        }
        TestSupport::await(BackgroundRefinementHistory::claimRetry(
            record, context, HistoryRetryMode::automatic, history->lockPath()));
        QVERIFY(!record->backgroundRefinementAttemptID);
        QVERIFY(!record->backgroundRefinementResultID);
        QCOMPARE(record->editedTextStatus, std::optional(QStringLiteral("NOT_EXTRACTED")));
        QVERIFY(!history->reread(stored->id).backgroundRefinementAttemptID);
        QVERIFY(!apply(QStringLiteral("Late."), receipt));
        // The caller's next save is no conflict with what the claim saved.
        record->errorReason = QStringLiteral("error.network");
        context->save();
        QCOMPARE(history->reread(stored->id).errorReason, std::optional(QStringLiteral("error.network")));
    }

    // Another process holds the statistics lock, so the claim reads and saves the stored copy on a worker;
    // the dictation's edit verdict is saved from another context after that, before this thread hears that
    // the claim is done. The caller's object keeps the verdict, and its next save keeps it in the store.
    void aClaimKeepsWhatWasSavedAfterItsRead() {
        const auto stored = storePending();
        {
            ModelContext editor(history->container());
            DictationStore::fetch(stored->id, editor)->status = QStringLiteral("error");
            editor.save();
        }
        auto context = std::make_shared<ModelContext>(history->container());
        const auto record = DictationStore::fetch(stored->id, *context);
        QProcess holder;
        holder.start(QStringLiteral("/usr/bin/flock"),
                     {history->lockPath(), QStringLiteral("-c"), QStringLiteral("echo held; read line")});
        QVERIFY(holder.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return holder.readAllStandardOutput().contains("held"); }, 20000));

        // The claim's save is heard here before its end is: both come queued from the worker, in order.
        bool verdictSaved = false;
        const QMetaObject::Connection heard = connect(
            &OrvoKeyboard::ModelSaveNotifier::shared(), &OrvoKeyboard::ModelSaveNotifier::didSave, this, [&] {
                if (std::exchange(verdictSaved, true))
                    return;
                ModelContext other(history->container());
                DictationStore::fetch(stored->id, other)->editedTextStatus = QStringLiteral("NOT_EXTRACTED");
                other.save();
            });
        const auto ended = std::make_shared<std::optional<std::exception_ptr>>();
        [](QCoro::Task<> claim, std::shared_ptr<std::optional<std::exception_ptr>> into) -> QCoro::Task<> {
            try {
                co_await std::move(claim);
                *into = std::exception_ptr();
            } catch (...) {
                *into = std::current_exception();
            }
        }(BackgroundRefinementHistory::claimRetry(record, context, HistoryRetryMode::automatic,
                                                                                         history->lockPath()),
                                                                                         ended);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
        QVERIFY(QTest::qWaitFor([&] { return ended->has_value(); }, 20000));
        disconnect(heard);
        QVERIFY2(!**ended, qPrintable(CommonKit::describeError(**ended)));
        QVERIFY(verdictSaved);
        QVERIFY(!record->backgroundRefinementAttemptID);
        QCOMPARE(record->editedTextStatus, std::optional(QStringLiteral("NOT_EXTRACTED")));
        record->errorReason = QStringLiteral("error.network");
        context->save();
        const TranscriptionRecord saved = history->reread(stored->id);
        QCOMPARE(saved.editedTextStatus, std::optional(QStringLiteral("NOT_EXTRACTED")));
        QCOMPARE(saved.errorReason, std::optional(QStringLiteral("error.network")));
    }

    void claimsThatAreRefused_data() {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<HistoryRetryMode>("mode");
        QTest::addRow("a deleted record") << true << HistoryRetryMode::automatic;
        QTest::addRow("a failed record from its recording") << false << HistoryRetryMode::fromAudio;
    }
    void claimsThatAreRefused() {
        QFETCH(bool, deleted);
        QFETCH(HistoryRetryMode, mode);
        const auto stored = storePending();
        auto context = std::make_shared<ModelContext>(history->container());
        const auto record = DictationStore::fetch(stored->id, *context);
        {
            ModelContext editor(history->container());
            const auto copy = DictationStore::fetch(stored->id, editor);
            copy->status = QStringLiteral("error");
            if (deleted)
                editor.remove(copy);
            editor.save();
        }
        try {
            TestSupport::await(
                BackgroundRefinementHistory::claimRetry(record, context, mode, history->lockPath()));
            QFAIL("the claim was granted");
        } catch (const RefineRetryError& error) {
            QCOMPARE(error.code(), RefineRetryError::Code::retryUnavailable);
        }
        if (!deleted)
            QVERIFY(history->reread(stored->id).backgroundRefinementAttemptID.has_value());
    }
};

ORVO_TEST_MAIN(tst_BackgroundRefinementHistory)
#include "tst_BackgroundRefinementHistory.moc"
