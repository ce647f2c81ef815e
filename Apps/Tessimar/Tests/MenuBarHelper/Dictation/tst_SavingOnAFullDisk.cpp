#include "MemoryPasteboard.h"
#include "SavingFixture.h"
#include "SavingTestCase.h"
#include "SessionFixture.h"

#include <CommonKit/Completion.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TestSupport/Await.h>
#include <TestSupport/SmallDisk.h>
#include <TestSupport/TestMain.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <Dictation/DictationHistorySaving.h>
#include <Dictation/DictationInsertion.h>
#include <Services/Pasteboard.h>

using namespace OrvoKeyboardHelper;
using Testing::SavingFixture;

namespace {

using TessimarCore::RecordingHistoryManager;
using TessimarCore::TranscriptionAudioAttachment;

QString text(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QString::fromLatin1(key));
}

} // namespace

// A dictation whose store is on a disk of the test's own that fills up before its record is saved.
class tst_SavingOnAFullDisk : public Testing::SavingTestCase {
    Q_OBJECT

    QTemporaryDir m_root;
    std::unique_ptr<TestSupport::SmallDisk> m_disk;

    // The session over a store on the small disk; the program in front is not the one the dictation
    // started in, so its text cannot go into the field.
    std::unique_ptr<SavingFixture> fixtureOnTheDisk() {
        return std::make_unique<SavingFixture>(
            true,
            [](MenuBarAppState::Collaborators& collaborators) {
                collaborators.frontmostBundleIdentifier = [] { return QStringLiteral("org.example.Other"); };
            },
            m_disk->path());
    }

private Q_SLOTS:
    void init() {
        m_disk = std::make_unique<TestSupport::SmallDisk>(m_root.filePath(QStringLiteral("disk")));
        QVERIFY2(m_disk->mount(8 * 1024 * 1024), qPrintable(m_disk->failure()));
    }
    void cleanup() { m_disk.reset(); }

    void theCopyPromptStaysAndSaysTheDictationWasNotSaved_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("clipboardRefuses");
        QTest::newRow("dictation, copied") << false << false;
        QTest::newRow("dictation, the copy still needed") << false << true;
        QTest::newRow("voice edit, the copy still needed") << true << true;
    }
    // The text cannot go into its field and the disk refuses its record: the prompt that offers it
    // stays, so the copy it offers is not lost with the record, and it says that the dictation was not
    // saved.
    void theCopyPromptStaysAndSaysTheDictationWasNotSaved() {
        QFETCH(bool, editing);
        QFETCH(bool, clipboardRefuses);
        const std::unique_ptr<SavingFixture> fixture = fixtureOnTheDisk();
        QVERIFY(fixture->ready());
        MenuBarAppState& session = *fixture->session;
        Testing::MemoryPasteboard clipboard;
        clipboard.refuses = clipboardRefuses;
        DictationInsertion::InsertionParts parts;
        parts.pasteboard = &clipboard;
        session.insertion().setInsertionParts(parts);
        session.dictation().start.context = Testing::editorContext();
        session.dictation().editSelection.isEditing = editing;
        session.dictation().historyPendingInsertion =
            Dictation::HistoryPendingInsertion{QDateTime::currentDateTimeUtc(), std::nullopt};
        QVERIFY2(m_disk->fill(), qPrintable(m_disk->failure()));

        const QString words = QStringLiteral("Words that went into no field.");
        TestSupport::await(session.insertion().insertText(words));
        QVERIFY(fixture->stored().empty());
        const ClipboardRecoveryState state =
            clipboardRefuses ? ClipboardRecoveryState::needsCopy : ClipboardRecoveryState::copied;
        const QString notSaved = text("error.dictationNotSaved.diskFull");
        const PopupContent expected = editing
                                          ? PopupContent{PopupContent::VoiceCommandResult{state, notSaved}}
                                          : PopupContent{PopupContent::ClipboardPrompt{state, notSaved}};
        QCOMPARE(session.overlayPresenter().overlay().popup, std::optional(expected));
        QCOMPARE(clipboard.text, clipboardRefuses ? std::nullopt : std::optional(words));
        // It stays until the user acts.
        QVERIFY(session.overlayPresenter().dismissTask() &&
                !session.overlayPresenter().dismissTask()->isFinished());

        // The copy it offers still copies the text.
        clipboard.refuses = false;
        session.insertion().copyToClipboardFromOverlay();
        QCOMPARE(clipboard.text, std::optional(words));
        QVERIFY(!session.overlayPresenter().overlay().popup);
    }

    // The refinement failed, and its popup offers the retry, the one way left to a text that went into
    // no field; the disk then refuses the failure's record. The popup keeps its retry, which saves the
    // dictation again, rather than give way to one that only says the dictation was not saved.
    void aRefinementsRetryStaysWhenItsRecordIsRefused() {
        const std::unique_ptr<SavingFixture> fixture = fixtureOnTheDisk();
        QVERIFY(fixture->ready());
        MenuBarAppState& session = *fixture->session;
        Testing::MachineDriver driver(session.stateMachine());
        driver.driveTo(Testing::DrivenState::finishing);
        session.stateMachine().send(TessimarCore::AppEvent::RefineTimeout{});
        QTRY_COMPARE(session.lastObservedState(), session.stateMachine().state());
        // As the refinement's failure leaves the session.
        const QString refineFailed = text("error.refineTimeout");
        session.setErrorMessage(refineFailed);
        session.dictation().setHasSuccessfulTranscription(true);
        OverlayPresenter& presenter = session.overlayPresenter();
        presenter.setPopup(PopupContent::error(refineFailed));
        presenter.scheduleErrorPopupDismissIfNeeded(OverlayPresenter::errorPopupDismissDelaySeconds);
        QVERIFY2(m_disk->fill(), qPrintable(m_disk->failure()));

        QVERIFY(!session.historySaving().saveTranscriptionRecord(
            true, LifetimeStatistics::FoldScheduling::immediate));
        QVERIFY(fixture->stored().empty());
        QCOMPARE(presenter.overlay().popup, std::optional(PopupContent::error(refineFailed)));
        QCOMPARE(presenter.errorPopupAction(), ErrorPopupActionKind::retry);
        QCOMPARE(presenter.errorPromptContent(refineFailed).actionKind, OverlayErrorPromptAction::retry);
        QVERIFY(!presenter.dismissTask() || presenter.dismissTask()->isFinished());
    }

    void aRecordingNoRecordWillNameGoesWithTheRefusedRecord_data() {
        QTest::addColumn<bool>("stillBeingWritten");
        QTest::addColumn<bool>("namedByTheRetryTarget");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a new record refused") << false << false << false;
        QTest::newRow("a new record refused while its recording was being written") << true << false << false;
        QTest::newRow("the retry target that names it keeps it") << false << true << true;
    }
    // The dictation ended, and the disk refused its record: its recording, which no record will name,
    // goes at once (once written, when it was still being written), rather than stay in the recordings
    // folder where the user can neither see nor delete it. A record that already names it keeps it.
    void aRecordingNoRecordWillNameGoesWithTheRefusedRecord() {
        QFETCH(bool, stillBeingWritten);
        QFETCH(bool, namedByTheRetryTarget);
        QFETCH(bool, kept);
        const std::unique_ptr<SavingFixture> fixture = fixtureOnTheDisk();
        QVERIFY(fixture->ready());
        MenuBarAppState& session = *fixture->session;
        Testing::MemoryPasteboard clipboard;
        DictationInsertion::InsertionParts parts;
        parts.pasteboard = &clipboard;
        session.insertion().setInsertionParts(parts);
        session.dictation().start.context = Testing::editorContext();

        const std::optional<TessimarCore::AudioFileInfo> file = TestSupport::await(
            RecordingHistoryManager::shared().saveAudioFileInBackground(QByteArray(4096, 'a'), 1300, "ogg"));
        QVERIFY(file);
        const QString path =
            *RecordingHistoryManager::shared().historyDirectory() + QLatin1Char('/') + file->filename;
        QVERIFY(QFileInfo::exists(path));
        const TranscriptionAudioAttachment attachment{*file, QStringLiteral("audio/ogg")};
        auto pending = std::make_shared<CommonKit::Completion<std::optional<TranscriptionAudioAttachment>>>();
        if (stillBeingWritten) {
            session.dictation().setStopAudioAttachment(std::nullopt);
            session.dictation().recording.stopAudioAttachmentTask = pending;
        } else {
            session.dictation().setStopAudioAttachment(attachment);
        }
        if (namedByTheRetryTarget) {
            const auto target = fixture->insertRecord([&](OrvoKeyboard::TranscriptionRecord& record) {
                record.status = QStringLiteral("error");
                record.audioFilename = OrvoKeyboard::FieldEncryptor::encrypt(file->filename);
            });
            session.dictation().retry.directRetryTargetRecordID = target->id;
        }
        session.dictation().historyPendingInsertion =
            Dictation::HistoryPendingInsertion{QDateTime::currentDateTimeUtc(), std::nullopt};
        QVERIFY2(m_disk->fill(), qPrintable(m_disk->failure()));

        TestSupport::await(session.insertion().insertText(QStringLiteral("Words of a full disk.")));
        QCOMPARE(fixture->stored().size(), namedByTheRetryTarget ? 1u : 0u);
        if (stillBeingWritten) {
            QVERIFY(QFileInfo::exists(path));
            pending->resolve(attachment);
        }
        QTRY_COMPARE(QFileInfo::exists(path), kept);
        if (kept)
            QVERIFY(RecordingHistoryManager::shared().deleteAudioFile(file->filename));
    }
};

ORVO_TEST_MAIN(tst_SavingOnAFullDisk)
#include "tst_SavingOnAFullDisk.moc"
