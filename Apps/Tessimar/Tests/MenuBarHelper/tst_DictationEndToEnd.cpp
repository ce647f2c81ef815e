#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Dictionary/DictionaryService.h>
#include <Shared/Models/LifetimeStatsMutation.h>
#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/StandInSpeechService.h>
#include <TestSupport/TestMain.h>

#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>

#include <Services/BackgroundRefinementReadyStore.h>
#include <Services/TranscriptionRecordLookup.h>
#include <State/MenuBarAppState.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

using OrvoKeyboard::AppConfig;
namespace FieldEncryptor = OrvoKeyboard::FieldEncryptor;
using TestSupport::HelperEndToEnd;

// The real helper program in a desktop of its own, as a user dictates into another program's field with
// the trigger key (Right Ctrl) and as the main program hears of it.
class tst_DictationEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<HelperEndToEnd> m_desktop;
    // Early-raw dictations so far: each speaks in a session of its own.
    int m_earlySessions = 0;
    // What the speech service had heard, and the records the store held, before the running row.
    qsizetype m_audioHeardBefore = 0;
    qint64 m_recordsBefore = 0;
    qint64 m_sharedWordsBefore = 0;
    qint64 m_lifetimeWordsBefore = 0;

    // "stats.totalWordCount" as the main program reads it.
    static qint64 sharedWordCount() {
        const auto defaults = AppConfig::sharedDefaults();
        defaults->synchronize();
        return defaults->integer(QStringLiteral("stats.totalWordCount"));
    }

    // The lifetime total of words once nothing is pending for it; -1 while something is or there is no
    // totals row.
    static qint64 foldedLifetimeWordCount() {
        const auto container = OrvoKeyboard::DatabaseMigrator::createModelContainer();
        if (!container)
            return -1;
        OrvoKeyboard::ModelContext context(container);
        const auto state = OrvoKeyboard::LifetimeStatsStore::fetchState(
            context, OrvoKeyboard::LifetimeStatsState::totalsKey);
        if (!state || context.fetchCount<OrvoKeyboard::LifetimeStatsMutation>() > 0)
            return -1;
        return state->snapshot().totalWordCount;
    }

    QStringList overlayEntries() const { return m_desktop->windows().entries(HelperEndToEnd::overlayTitle); }

    // The refined text reached the focused field, the speech service heard the audio, the overlay came and
    // went, and the main program heard of the one saved record, whose transcript is encrypted and whose
    // recording was kept.
    void verifyDictated(const QString& transcript, const QString& refined) {
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->fields().text("single"), refined, 60'000);
        QVERIFY(m_desktop->speech().audioBytesHeard() > m_audioHeardBefore);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        QCOMPARE(overlayEntries(), (QStringList{QStringLiteral("mapped ") + HelperEndToEnd::overlayTitle,
                                                QStringLiteral("unmapped ") + HelperEndToEnd::overlayTitle}));

        // The saved record is announced once, with its recording attached (a later announcement would
        // reach the next row, which starts with none).
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_desktop->received(AppConfig::transcriptionCompleteNotification()).isEmpty(), 60'000);
        const auto announcements = m_desktop->received(AppConfig::transcriptionCompleteNotification());
        QCOMPARE(announcements.size(), 1);
        const QUuid recordID(announcements.first().userInfo.value(QStringLiteral("recordID")).toString());
        QVERIFY(!recordID.isNull());
        // One dictation, one record.
        QCOMPARE(HelperEndToEnd::recordCount(), m_recordsBefore + 1);
        const auto container = OrvoKeyboard::DatabaseMigrator::createModelContainer();
        QVERIFY(container);
        OrvoKeyboard::ModelContext context(container);
        const auto record = OrvoKeyboardHelper::TranscriptionRecordLookup::find(recordID, context);
        QVERIFY(record);
        QVERIFY(record->text.startsWith(FieldEncryptor::prefix));
        QCOMPARE(FieldEncryptor::decrypt(record->text), std::optional(transcript));
        // The refined text stays plain, for the history's search.
        QCOMPARE(record->refinedText, std::optional(refined));
        const std::optional<QString> recording = FieldEncryptor::decrypt(record->audioFilename);
        QVERIFY(recording && !recording->isEmpty());
        // Both programs keep recordings in one folder.
        const std::optional<QString> path =
            TessimarCore::RecordingHistoryManager::shared().audioFileURL(*recording);
        QVERIFY(path && QFileInfo::exists(*path));

        // The dictation counted once in the shared counters, and the session's bounded fold moved it into
        // the lifetime totals.
        QCOMPARE(sharedWordCount(), m_sharedWordsBefore + record->wordCount);
        QTRY_COMPARE_WITH_TIMEOUT(foldedLifetimeWordCount(), m_lifetimeWordsBefore + record->wordCount,
                                  60'000);
    }

    void dictateHoldingTheKey(const QString& transcript, const QString& refined) {
        m_desktop->scriptDictation(transcript, refined);
        m_desktop->windows().clear();
        TestSupport::XTestInput& user = m_desktop->user();
        user.press(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        speak();
        if (QTest::currentTestFailed())
            return;
        user.release(XK_Control_R);
        verifyDictated(transcript, refined);
    }

    void speak() {
        const auto speech = m_desktop->playSpeech();
        QVERIFY(speech->waitForFinished(60'000));
    }

    // Stores `translation` as the translation shortcut and has the helper load it, as the settings do.
    void useTranslationShortcut(const TessimarCore::KeyboardShortcut& translation) {
        TessimarCore::ShortcutConfiguration configuration =
            TessimarCore::ShortcutConfiguration::defaultConfiguration();
        configuration.translationToggle = {translation};
        configuration.save(AppConfig::appGroupId());
        QVERIFY(m_desktop->mainProgram().post(AppConfig::commandNotification(),
                                              QStringLiteral("reloadShortcutConfiguration"), {}));
        QVERIFY(m_desktop->settle());
        QVERIFY(m_desktop->settle());
    }

    // Right Ctrl+Space: the hands-free chord that starts and stops a recording without holding a key.
    void chordHandsFree() {
        TestSupport::XTestInput& user = m_desktop->user();
        user.press(XK_Control_R);
        user.tap(XK_space);
        user.release(XK_Control_R);
    }

    // The speech session of the running early-raw dictation: the whole result bears its identity.
    QString earlySession() const { return QStringLiteral("sess-early-%1").arg(m_earlySessions); }

    // The stored record's refined text; none without one.
    static std::optional<QString> refinedTextOf(const QUuid& recordID) {
        const auto container = OrvoKeyboard::DatabaseMigrator::createModelContainer();
        if (!container)
            return std::nullopt;
        OrvoKeyboard::ModelContext context(container);
        const auto record = OrvoKeyboardHelper::TranscriptionRecordLookup::find(recordID, context);
        return record ? record->refinedText : std::nullopt;
    }
    // The stored record's recording: whether its file name decrypts to a file in the recordings folder.
    static bool hasItsRecording(const QUuid& recordID) {
        const auto container = OrvoKeyboard::DatabaseMigrator::createModelContainer();
        if (!container)
            return false;
        OrvoKeyboard::ModelContext context(container);
        const auto record = OrvoKeyboardHelper::TranscriptionRecordLookup::find(recordID, context);
        const std::optional<QString> name =
            record ? FieldEncryptor::decrypt(record->audioFilename) : std::nullopt;
        const std::optional<QString> path =
            name && !name->isEmpty() ? TessimarCore::RecordingHistoryManager::shared().audioFileURL(*name)
                                     : std::nullopt;
        return path && QFileInfo::exists(*path);
    }
    // The helper follows a sign-in some time after it: the record of its late refinements, in the shared
    // settings, then names the account and its new credential.
    bool helperFollowedTheSignIn() const {
        return QTest::qWaitFor(
            [&] {
                const auto defaults = AppConfig::sharedDefaults();
                defaults->synchronize();
                const auto state = OrvoKeyboardHelper::BackgroundRefinementReadyStore(defaults, {}).load();
                return state.accountID == m_desktop->userId() &&
                       state.generation == m_desktop->credentialGeneration();
            },
            60'000);
    }

    // Dictates with early raw text holding the trigger key, the refined text `refineAfter` after the raw
    // one; the record the main program heard of.
    QUuid dictateEarlyRaw(const QString& raw, const QString& refined,
                          std::chrono::milliseconds refineAfter = std::chrono::milliseconds(50)) {
        ++m_earlySessions;
        m_desktop->scriptEarlyRawDictation(earlySession());
        m_desktop->clearReceived();
        TestSupport::XTestInput& user = m_desktop->user();
        user.press(XK_Control_R);
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        }();
        speak();
        user.release(XK_Control_R);
        if (QTest::currentTestFailed())
            return {};
        [&] {
            QVERIFY2(m_desktop->answerEarlyRaw(earlySession(), raw, refined, refineAfter),
                     qPrintable(m_desktop->failure()));
        }();
        if (QTest::currentTestFailed())
            return {};
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                !m_desktop->received(AppConfig::transcriptionCompleteNotification()).isEmpty(), 60'000);
        }();
        if (QTest::currentTestFailed())
            return {};
        return QUuid(m_desktop->received(AppConfig::transcriptionCompleteNotification())
                         .first()
                         .userInfo.value(QStringLiteral("recordID"))
                         .toString());
    }

private Q_SLOTS:
    void initTestCase() {
        m_desktop = std::make_unique<HelperEndToEnd>();
        QVERIFY2(m_desktop->start(), qPrintable(m_desktop->failure()));
    }

    void cleanupTestCase() {
        QVERIFY2(m_desktop->stopHelper(), qPrintable(m_desktop->failure()));
        m_desktop.reset();
    }

    void init() {
        QVERIFY(m_desktop->fields().set("single", QString()));
        QVERIFY(m_desktop->fields().send("focus single"));
        m_desktop->clearReceived();
        m_audioHeardBefore = m_desktop->speech().audioBytesHeard();
        m_recordsBefore = HelperEndToEnd::recordCount();
        QVERIFY(m_recordsBefore >= 0);
        m_sharedWordsBefore = sharedWordCount();
        QTRY_VERIFY_WITH_TIMEOUT((m_lifetimeWordsBefore = foldedLifetimeWordCount()) >= 0, 60'000);
    }

    // Once its services are up the helper tells the user which key dictates, in the overlay; Escape puts
    // it away. Runs first: the hint comes once per start.
    void startsWithTheOnboardingHint() {
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        m_desktop->user().tap(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        // The window log began before the helper did.
        QCOMPARE(overlayEntries(), (QStringList{QStringLiteral("mapped ") + HelperEndToEnd::overlayTitle,
                                                QStringLiteral("unmapped ") + HelperEndToEnd::overlayTitle}));
        QCOMPARE(m_desktop->helper().state(), QProcess::Running);
    }

    // Holding the trigger key while speaking, then letting go, dictates into the focused field.
    void holdToDictate() {
        dictateHoldingTheKey(QStringLiteral("hello from the end to end test"),
                             QStringLiteral("Hello from the end to end test."));
    }

    // The hands-free chord starts a recording that goes on with no key held, and the chord again ends it.
    void handsFreeDictates() {
        const QString transcript = QStringLiteral("hands free from the end to end test");
        const QString refined = QStringLiteral("Hands free from the end to end test.");
        m_desktop->scriptDictation(transcript, refined);
        m_desktop->windows().clear();
        chordHandsFree();
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        speak();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle));
        chordHandsFree();
        verifyDictated(transcript, refined);
    }

    // Holding the translation shortcut while speaking and letting go ends the translation, as letting go
    // of the trigger key ends a dictation: in either order of pressing and of letting go, with either
    // Shift, and with another shortcut recorded for translation.
    void holdingTheTranslationShortcut_data() {
        QTest::addColumn<QStringList>("pressed");
        QTest::addColumn<QStringList>("released");
        QTest::addColumn<bool>("recorded");
        const QStringList ctrlShift{"Control_R", "Shift_L"};
        const QStringList shiftCtrl{"Shift_L", "Control_R"};
        QTest::addRow("Right Ctrl then Left Shift, Shift let go first")
            << ctrlShift << ctrlShift.mid(1) + ctrlShift.mid(0, 1) << false;
        QTest::addRow("Right Ctrl then Left Shift, Right Ctrl let go first")
            << ctrlShift << ctrlShift << false;
        QTest::addRow("Left Shift then Right Ctrl, Shift let go first") << shiftCtrl << shiftCtrl << false;
        QTest::addRow("Left Shift then Right Ctrl, Right Ctrl let go first")
            << shiftCtrl << QStringList{"Control_R", "Shift_L"} << false;
        QTest::addRow("Right Ctrl and Right Shift")
            << QStringList{"Control_R", "Shift_R"} << QStringList{"Shift_R", "Control_R"} << false;
        QTest::addRow("a recorded Right Alt + Shift, Alt let go first")
            << QStringList{"Alt_R", "Shift_L"} << QStringList{"Alt_R", "Shift_L"} << true;
        QTest::addRow("a recorded Right Alt + Shift, Shift let go first")
            << QStringList{"Alt_R", "Shift_L"} << QStringList{"Shift_L", "Alt_R"} << true;
    }
    void holdingTheTranslationShortcut() {
        QFETCH(QStringList, pressed);
        QFETCH(QStringList, released);
        QFETCH(bool, recorded);
        TessimarCore::KeyboardShortcut translation = TessimarCore::KeyboardShortcut::fnShift();
        if (recorded)
            translation = {std::nullopt, TessimarCore::KeyModifiers::option() |
                                             TessimarCore::KeyModifiers::rightOption() |
                                             TessimarCore::KeyModifiers::shift()};
        useTranslationShortcut(translation);
        const auto restore =
            qScopeGuard([this] { useTranslationShortcut(TessimarCore::KeyboardShortcut::fnShift()); });
        const QString transcript = QStringLiteral("translated while the shortcut was held");
        const QString refined = QStringLiteral("Übersetzt, solange das Tastenkürzel gehalten wurde.");
        m_desktop->scriptDictation(transcript, refined);
        m_desktop->windows().clear();
        TestSupport::XTestInput& user = m_desktop->user();
        for (const QString& key : pressed)
            user.press(XStringToKeysym(qPrintable(key)));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        speak();
        if (QTest::currentTestFailed())
            return;
        for (const QString& key : released)
            user.release(XStringToKeysym(qPrintable(key)));
        verifyDictated(transcript, refined);
    }

    // A tap of the translation shortcut starts a translation that goes on with no key held; the next
    // press of the shortcut ends it, in either order of letting go, also with the keys still held when the
    // text arrives (and the session resets) or Shift added only then: the translated text arrives, and
    // that press starts nothing of its own (the next dictation is the only speech session after the
    // translation's). "text" waits for the translated text.
    void tappingTheTranslationShortcut_data() {
        QTest::addColumn<QStringList>("secondPress");
        QTest::addRow("Shift let go first")
            << QStringList{"press Control_R", "press Shift_L", "release Shift_L", "release Control_R"};
        QTest::addRow("Right Ctrl let go first")
            << QStringList{"press Control_R", "press Shift_L", "release Control_R", "release Shift_L"};
        QTest::addRow("held until the text arrives, Shift let go first") << QStringList{
            "press Control_R", "press Shift_L", "text", "release Shift_L", "release Control_R"};
        QTest::addRow("held until the text arrives, Right Ctrl let go first") << QStringList{
            "press Control_R", "press Shift_L", "text", "release Control_R", "release Shift_L"};
        QTest::addRow("Shift added once the text arrived") << QStringList{
            "press Control_R", "text", "press Shift_L", "release Shift_L", "release Control_R"};
    }
    void tappingTheTranslationShortcut() {
        QFETCH(QStringList, secondPress);
        const QString transcript = QStringLiteral("translated hands free with no key held");
        const QString refined = QStringLiteral("Freihändig übersetzt, ohne dass eine Taste gehalten wurde.");
        m_desktop->scriptDictation(transcript, refined);
        // The row before ends as its text arrives, while its overlay may still fade out.
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        m_desktop->windows().clear();
        TestSupport::XTestInput& user = m_desktop->user();
        user.press(XK_Control_R);
        user.press(XK_Shift_L);
        user.release(XK_Shift_L);
        user.release(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        speak();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_desktop->settle());
        QCOMPARE(m_desktop->fields().text("single"), QString());
        QVERIFY(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle));
        const int sessions = m_desktop->speech().connectionCount();
        // A row that fails with keys down leaves none down for the next.
        const auto letGo = qScopeGuard([&user] {
            if (!QTest::currentTestFailed())
                return;
            user.release(XK_Shift_L);
            user.release(XK_Control_R);
        });
        for (const QString& step : secondPress) {
            const QStringList parts = step.split(QLatin1Char(' '));
            if (parts.first() == QLatin1String("text"))
                QTRY_COMPARE_WITH_TIMEOUT(m_desktop->fields().text("single"), refined, 60'000);
            else if (parts.first() == QLatin1String("press"))
                user.press(XStringToKeysym(qPrintable(parts.last())));
            else
                user.release(XStringToKeysym(qPrintable(parts.last())));
        }
        verifyDictated(transcript, refined);
        if (QTest::currentTestFailed())
            return;

        // The helper reads the keys in order: a session the second press began would come before the next
        // dictation's.
        init();
        dictateHoldingTheKey(QStringLiteral("the next dictation after a translation"),
                             QStringLiteral("The next dictation after a translation."));
        QCOMPARE(m_desktop->speech().connectionCount(), sessions + 1);
    }

    // A dictation whose raw transcript came early is inserted raw, and its record takes the refined
    // text that follows.
    void anEarlyRawDictationTakesItsRefinement() {
        const QString raw = QStringLiteral("i need to buy apples bread milk and coffee");
        const QString refined = QStringLiteral("I need to buy apples, bread, milk and coffee.");
        const QUuid recordID = dictateEarlyRaw(raw, refined);
        QVERIFY(!recordID.isNull());
        QTRY_COMPARE_WITH_TIMEOUT(refinedTextOf(recordID), std::optional(refined), 60'000);
    }

    // A dictation whose raw text came early has two late writers of its new record: the refinement and
    // the recording, which is still being written when the record is saved. Whenever the refinement
    // comes after the raw text, before the record is saved, about then or well after, and for the first
    // dictation after a sign-in as for later ones, the record ends refined and with its recording.
    void anEarlyRawRecordKeepsItsRefinementAndRecording_data() {
        QTest::addColumn<bool>("afterASignIn");
        QTest::addColumn<int>("refineAfter");
        for (const int delay : {0, 10, 50, 200, 1500}) {
            QTest::addRow("the first after a sign-in, refined %d ms after the raw text", delay)
                << true << delay;
            QTest::addRow("a later dictation, refined %d ms after the raw text", delay) << false << delay;
        }
    }
    void anEarlyRawRecordKeepsItsRefinementAndRecording() {
        QFETCH(bool, afterASignIn);
        QFETCH(int, refineAfter);
        if (afterASignIn) {
            QVERIFY2(m_desktop->signInAgain(), qPrintable(m_desktop->failure()));
            QVERIFY(helperFollowedTheSignIn());
        }
        const QString raw = QStringLiteral("remember to call the plumber about the kitchen sink");
        const QString refined = QStringLiteral("Remember to call the plumber about the kitchen sink.");
        const QUuid recordID = dictateEarlyRaw(raw, refined, std::chrono::milliseconds(refineAfter));
        QVERIFY(!recordID.isNull());
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->fields().text("single"), raw, 60'000);
        QTRY_COMPARE_WITH_TIMEOUT(refinedTextOf(recordID), std::optional(refined), 60'000);
        QVERIFY(hasItsRecording(recordID));
        QCOMPARE(HelperEndToEnd::recordCount(), m_recordsBefore + 1);
    }

    // Escape while the trigger key is held cancels: the overlay came and went, nothing reached the field
    // and the main program heard of no dictation.
    void escapeCancels() {
        // The row before ends as its text arrives, while its overlay may still fade out: mapped until its
        // fading is done (taking no clicks meanwhile), it would stay mapped through this row's press.
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        m_desktop->windows().clear();
        TestSupport::XTestInput& user = m_desktop->user();
        user.press(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        user.tap(XK_Escape);
        user.release(XK_Control_R);
        QVERIFY(m_desktop->settle());
        QCOMPARE(m_desktop->fields().text("single"), QString());
        QVERIFY(m_desktop->received(AppConfig::transcriptionCompleteNotification()).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        QCOMPARE(overlayEntries(), (QStringList{QStringLiteral("mapped ") + HelperEndToEnd::overlayTitle,
                                                QStringLiteral("unmapped ") + HelperEndToEnd::overlayTitle}));
    }

    // A term the main program adds and announces reaches the next dictation's recognition context.
    void anAddedTermReachesRecognition() {
        const QString term = QStringLiteral("Quorblex");
        {
            const auto container = OrvoKeyboard::DatabaseMigrator::createModelContainer();
            QVERIFY(container);
            OrvoKeyboard::ModelContext context(container);
            QVERIFY(OrvoKeyboard::DictionaryService::addTerm(term, context));
        }
        QVERIFY(m_desktop->mainProgram().post(AppConfig::dictionaryUpdatedNotification(), std::nullopt,
                                              {{QStringLiteral("source"), QStringLiteral("manual_ui")}}));
        // The helper handled the notice; a second round trip lets the store read it started come back.
        QVERIFY(m_desktop->settle());
        QVERIFY(m_desktop->settle());

        const int connectionsBefore = m_desktop->speech().connectionCount();
        dictateHoldingTheKey(QStringLiteral("quorblex from the end to end test"),
                             QStringLiteral("Quorblex from the end to end test."));
        if (QTest::currentTestFailed())
            return;
        bool carried = false;
        for (int index = connectionsBefore; index < m_desktop->speech().connectionCount(); ++index)
            for (const auto& frame : m_desktop->speech().connection(index).frames)
                carried = carried || (!frame.binary && frame.payload.contains(term.toUtf8()));
        QVERIFY(carried);
    }
};

ORVO_TEST_MAIN(tst_DictationEndToEnd)
#include "tst_DictationEndToEnd.moc"
