#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournal.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/SmallDisk.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <State/MenuBarAppState.h>
#include <X11/keysym.h>

using OrvoKeyboard::AppConfig;
using OrvoKeyboardHelper::MenuBarAppState;
using OrvoKeyboardHelper::OutputMuteRecoveryJournal;
using TessimarCore::LocalizedStrings;
using TestSupport::HelperEndToEnd;

// The real helper with the folder that holds the dictations (their store, recordings and the output
// journal) on a small disk of the test's own: filled up before a press or during a recording, and bound
// read-only under a helper started on it. Each time the user is told what happened, in the words of the
// disk, the text still reaches the field where a dictation can run, no empty recording and no owed output
// stay behind, and dictation works again once the disk takes writes.
class tst_DataFolderFaultsEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<HelperEndToEnd> m_desktop;
    std::unique_ptr<TestSupport::SmallDisk> m_disk;

    static void setMuting(bool on) {
        AppConfig::sharedDefaults()->set(on, MenuBarAppState::Collaborators::autoPauseBackgroundMediaKey);
    }
    static QString text(const char* key) { return LocalizedStrings::localized(QString::fromLatin1(key)); }
    bool muted() const {
        return m_desktop->audio().sinkMuted(QStringLiteral("privateoutput")) == std::optional(true);
    }
    static bool journalIsEmpty() {
        return OutputMuteRecoveryJournal(OutputMuteRecoveryJournal::defaultDirectory())
            .load()
            .entries.empty();
    }
    // The recordings kept, with their sizes.
    QMap<QString, qint64> recordings() const {
        QMap<QString, qint64> found;
        const QDir folder(m_disk->path() + QStringLiteral("/RecordingHistory"));
        for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.ogg")}, QDir::Files))
            found.insert(file.fileName(), file.size());
        return found;
    }
    // What the helper's windows show now, as a screen reader reads them: the names of their objects.
    QStringList shownTexts() const {
        QStringList names;
        const TestSupport::AccessibleApplication helper(m_desktop->helper().processId());
        if (!helper.isFound())
            return names;
        for (const TestSupport::AccessibleApplication::Node& node : helper.nodes())
            if (node.states.contains(QStringLiteral("showing")) && !node.name.isEmpty())
                names.append(node.name);
        return names;
    }
    bool shows(const QString& wanted) const { return shownTexts().contains(wanted); }

    void prepareField(const QString& transcript, const QString& refined) {
        m_desktop->scriptDictation(transcript, refined);
        QVERIFY(m_desktop->fields().set("single", QString()));
        QVERIFY(m_desktop->fields().send("focus single"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
    }
    void speakAndRelease() {
        const auto speech = m_desktop->playSpeech();
        const bool played = speech->waitForFinished(60'000);
        m_desktop->user().release(XK_Control_R);
        QVERIFY(played);
    }
    // A whole dictation on a disk with room: inserted, saved with its recording, nothing owed after.
    void dictatesAndKeeps() {
        const QString refined = QStringLiteral("These words came once the disk took writes again.");
        prepareField(QStringLiteral("these words came once the disk took writes again"), refined);
        const qint64 recordsBefore = HelperEndToEnd::recordCount();
        const qsizetype recordingsBefore = recordings().size();
        m_desktop->clearReceived();
        m_desktop->user().press(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        speakAndRelease();
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->fields().text("single"), refined, 60'000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_desktop->received(AppConfig::transcriptionCompleteNotification()).isEmpty(), 60'000);
        QCOMPARE(HelperEndToEnd::recordCount(), recordsBefore + 1);
        QTRY_COMPARE_WITH_TIMEOUT(recordings().size(), recordingsBefore + 1, 60'000);
        for (const qint64 size : recordings())
            QVERIFY(size > 0);
        QVERIFY(m_desktop->audio().waitForSinkMute(QStringLiteral("privateoutput"), false));
        QTRY_VERIFY_WITH_TIMEOUT(journalIsEmpty(), 60'000);
    }

    // The helper started again on a read-only folder, whose presses have said why nothing starts, each
    // asking for the store in vain: the field stays empty and the main program hears of no statistics.
    // `storeFolderMade` false: as on a first start, the read-only folder keeps the store's own from being
    // made.
    void relaunchOnAReadOnlyFolder(bool storeFolderMade = true) {
        QVERIFY2(m_desktop->stopHelper(), qPrintable(m_desktop->failure()));
        if (!storeFolderMade)
            QVERIFY(QDir(m_disk->path() + QStringLiteral("/Database")).removeRecursively());
        QVERIFY2(m_disk->makeReadOnly(), qPrintable(m_disk->failure()));
        prepareField(QStringLiteral("these words came to a read-only disk"),
                     QStringLiteral("These words came to a read-only disk."));
        QVERIFY2(m_desktop->relaunchHelper(), qPrintable(m_desktop->failure()));
        const QString why = text("error.dictationsDisk.readOnly");
        // Until its first attempt at the store has failed the helper watches no key.
        QTRY_VERIFY_WITH_TIMEOUT((m_desktop->user().tap(XK_Control_R), shows(why)), 60'000);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(why), 60'000);
        m_desktop->user().tap(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(shows(why), 60'000);
        QCOMPARE(m_desktop->fields().text("single"), QString());
        QVERIFY(m_desktop->received(AppConfig::statsChangedNotification()).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
    }

private Q_SLOTS:
    void initTestCase() {
        HelperEndToEnd::relaxOutputProtectionDeadlines();
        m_desktop = std::make_unique<HelperEndToEnd>();
        m_disk = std::make_unique<TestSupport::SmallDisk>(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
            AppConfig::storageBundleId());
        QVERIFY2(m_disk->mount(32 * 1024 * 1024), qPrintable(m_disk->failure()));
        QVERIFY2(m_desktop->start(), qPrintable(m_desktop->failure()));
        QVERIFY2(m_desktop->putAwayOnboardingHint(), qPrintable(m_desktop->failure()));
    }
    void cleanupTestCase() {
        setMuting(false);
        if (m_desktop)
            QVERIFY2(m_desktop->stopHelper(), qPrintable(m_desktop->failure()));
        m_desktop.reset();
        m_disk.reset();
    }
    void cleanup() {
        // Also when a row failed: the rows after it dictate on a disk with room.
        m_disk->makeRoom();
        QVERIFY2(m_disk->makeWritable(), qPrintable(m_disk->failure()));
        setMuting(false);
    }

    void aDiskThatTakesNoWrites_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("muting");
        QTest::addColumn<bool>("beforeThePress");
        QTest::newRow("full before the press, muting off") << false << false << true;
        QTest::newRow("full before the press, muting on") << false << true << true;
        QTest::newRow("full during the recording, muting off") << false << false << false;
        QTest::newRow("full during the recording, muting on") << false << true << false;
        QTest::newRow("read-only before the press, muting off") << true << false << true;
        QTest::newRow("read-only before the press, muting on") << true << true << true;
        QTest::newRow("read-only during the recording, muting off") << true << false << false;
    }
    // The disk fills up, or the folder is bound read-only, before the press or while the user speaks. With
    // muting on and the disk already taking no writes, nothing can record that the output was muted, so
    // the recording goes on without muting and the overlay says why. The text reaches the field; the
    // record cannot be kept, which the user is told in the words of the disk; no recording file is left,
    // and the journal owes nothing at once. With the disk taking writes again, all works.
    void aDiskThatTakesNoWrites() {
        QFETCH(bool, readOnly);
        QFETCH(bool, muting);
        QFETCH(bool, beforeThePress);
        setMuting(muting);
        const QString refined = QStringLiteral("These words came while the disk took no writes.");
        prepareField(QStringLiteral("these words came while the disk took no writes"), refined);
        const qint64 recordsBefore = HelperEndToEnd::recordCount();
        const QMap<QString, qint64> recordingsBefore = recordings();
        const auto takeNoWrites = [&] { return readOnly ? m_disk->makeReadOnly() : m_disk->fill(); };
        if (beforeThePress)
            QVERIFY2(takeNoWrites(), qPrintable(m_disk->failure()));

        const qsizetype heardBefore = m_desktop->speech().audioBytesHeard();
        m_desktop->user().press(XK_Control_R);
        // A row that failed while the key was held lets go of it, for the rows after it.
        const auto letGo = qScopeGuard([this] {
            if (QTest::currentTestFailed())
                m_desktop->user().release(XK_Control_R);
        });
        // The capture runs.
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->speech().audioBytesHeard() > heardBefore, 60'000);
        if (muting && beforeThePress) {
            QTRY_VERIFY_WITH_TIMEOUT(shows(text(readOnly ? "recordingContextNotice.dataDiskReadOnly"
                                                         : "recordingContextNotice.dataDiskFull")),
                                     60'000);
            QVERIFY(!muted());
        } else if (muting) {
            QVERIFY(m_desktop->audio().waitForSinkMute(QStringLiteral("privateoutput"), true));
            QTRY_VERIFY_WITH_TIMEOUT(!journalIsEmpty(), 60'000);
        }
        if (!beforeThePress)
            QVERIFY2(takeNoWrites(), qPrintable(m_disk->failure()));
        speakAndRelease();

        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->fields().text("single"), refined, 60'000);
        QTRY_VERIFY_WITH_TIMEOUT(shows(text(readOnly ? "error.dictationNotSaved.diskReadOnly"
                                                     : "error.dictationNotSaved.diskFull")),
                                 60'000);
        QCOMPARE(recordings(), recordingsBefore);
        QVERIFY(m_desktop->audio().waitForSinkMute(QStringLiteral("privateoutput"), false));
        QTRY_VERIFY_WITH_TIMEOUT(journalIsEmpty(), 30'000);

        m_disk->makeRoom();
        QVERIFY2(m_disk->makeWritable(), qPrintable(m_disk->failure()));
        QCOMPARE(HelperEndToEnd::recordCount(), recordsBefore);
        QCOMPARE(recordings(), recordingsBefore);
        dictatesAndKeeps();
    }

    void aReadOnlyFolder_data() {
        QTest::addColumn<bool>("storeFolderMade");
        QTest::addRow("the store's folder made") << true;
        // As on a first start: the read-only folder keeps the store's own from being made.
        QTest::addRow("the store's folder not made yet") << false;
    }
    // A helper started on a read-only folder cannot open its store: each press of the trigger key says
    // why, and nothing reaches the field. Once the folder is writable the next press has the store tried
    // at once, and dictation works.
    void aReadOnlyFolder() {
        QFETCH(bool, storeFolderMade);
        // The helper shows the onboarding hint again once it watches the trigger keys with its store ready.
        CommonSettings::UserDefaults::suite(
            *OrvoKeyboard::ProgramBundleInfo::builtIn(OrvoKeyboard::ProgramBundleInfo::Program::helper)
                 .identifier)
            ->removeObject(TessimarCore::HintManager::onboardingReadyCompletedKey);
        relaunchOnAReadOnlyFolder(storeFolderMade);
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(m_disk->makeWritable(), qPrintable(m_disk->failure()));
        m_desktop->user().tap(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->received(AppConfig::statsChangedNotification()).isEmpty(),
                                 60'000);
        QVERIFY2(m_desktop->putAwayOnboardingHint(), qPrintable(m_desktop->failure()));
        dictatesAndKeeps();
    }

    // The first press once the folder is writable has the store prepared and is itself a press of the
    // trigger key: held, it records while held, and its words reach the field and are kept.
    void theFirstPressOnceWritable() {
        relaunchOnAReadOnlyFolder();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(m_disk->makeWritable(), qPrintable(m_disk->failure()));
        dictatesAndKeeps();
    }
};

ORVO_TEST_MAIN(tst_DataFolderFaultsEndToEnd)
#include "tst_DataFolderFaultsEndToEnd.moc"
