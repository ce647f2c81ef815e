#include "NewUserOnboarding.h"

#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QFileInfo>
#include <QTest>

#include <X11/keysym.h>

using TessimarCore::LocalizedStrings;
using TestSupport::HelperEndToEnd;

namespace {

constexpr int limit = 60'000;

QString text(const char* key) {
    return LocalizedStrings::localized(QLatin1String(key));
}

// The store's record whose transcript is `raw`; none while there is no such record.
std::shared_ptr<OrvoKeyboard::TranscriptionRecord> recordOf(const QString& raw) {
    const auto container = OrvoKeyboard::DatabaseMigrator::createModelContainer();
    if (!container)
        return nullptr;
    for (const auto& record :
         OrvoKeyboard::ModelContext(container).fetch<OrvoKeyboard::TranscriptionRecord>())
        if (record->decryptedText() == raw)
            return record;
    return nullptr;
}

// The refined text of the record whose transcript is `raw`; none while there is no such record or it has
// none.
std::optional<QString> refinedTextOfRecord(const QString& raw) {
    const auto record = recordOf(raw);
    return record ? record->refinedText : std::nullopt;
}

// Whether the record whose transcript is `raw` names its recording, and the file is there.
bool recordKeepsItsRecording(const QString& raw) {
    const auto record = recordOf(raw);
    const std::optional<QString> name =
        record ? OrvoKeyboard::FieldEncryptor::decrypt(record->audioFilename) : std::nullopt;
    const std::optional<QString> path =
        name && !name->isEmpty() ? TessimarCore::RecordingHistoryManager::shared().audioFileURL(*name)
                                 : std::nullopt;
    return path && QFileInfo::exists(*path);
}

} // namespace

// A new user's first dictation when the speech service hands over the raw transcript early and the
// refined text a moment later, with both real programs on the test's desktop and no account signed in at
// their start: the user signs in on OrvoKeyboard's page (the helper follows the new account some time
// after), goes through the onboarding's setup steps to the list practice and dictates at once; the
// practice field takes the raw text, and the dictation's record in the store takes the refined one and
// keeps its recording, however soon after the raw text the refined one comes.
class tst_EarlyRawAfterSignIn : public QObject {
    Q_OBJECT

    NewUserOnboarding desktop;

    bool waitShown(const QString& name) const { return desktop.walk->waitShown(name); }
    bool described() const { return desktop.walk->described(); }

    // The sign-in page has the address field's focus; the address and the code, each ended with Return,
    // open the onboarding.
    void signInOnThePage() {
        QVERIFY(QTest::qWaitFor([&] { return desktop.window->focusIsEditableText(); }, limit) || described());
        QVERIFY(desktop.programs->user().type(HelperEndToEnd::accountEmail));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.window->focusedText(), std::optional(HelperEndToEnd::accountEmail),
                                  limit);
        desktop.programs->user().tap(XK_Return);
        // The code field takes the focus once the code was sent.
        QVERIFY(QTest::qWaitFor([&] { return desktop.window->focusedText() == std::optional(QString()); },
                                limit) ||
                described());
        QVERIFY(desktop.programs->user().type(QStringLiteral("123456")));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.window->focusedText(), std::optional(QStringLiteral("123456")),
                                  limit);
        desktop.programs->user().tap(XK_Return);
        QVERIFY(waitShown(text("onboarding.button.getStarted")));
    }

    // The first practice dictation, with the raw transcript early and the refined text `refineAfter`
    // later.
    void dictateThePractice(const QString& raw, const QString& refined,
                            std::chrono::milliseconds refineAfter) {
        const QString session = QStringLiteral("sess-early-after-sign-in");
        desktop.programs->scriptEarlyRawDictation(session);
        QVERIFY(desktop.speakWithTheTriggerHeld());
        QVERIFY2(desktop.programs->answerEarlyRaw(session, raw, refined, refineAfter),
                 qPrintable(desktop.programs->failure()));
    }

private Q_SLOTS:
    // Each case starts both programs anew for a new user, signed out.
    void init() { QVERIFY(desktop.start(/*signedIn=*/false)); }
    void cleanup() { desktop.stop(); }

    // The refined text before the record is saved, about then, and well after; the recording is still
    // being written when the record is saved, and attached to it later.
    void theFirstPracticeKeepsItsRefinementAndRecording_data() {
        QTest::addColumn<int>("refineAfter");
        QTest::addColumn<QString>("when");
        const QList<std::pair<int, QString>> rows{{0, QStringLiteral("today")},
                                                  {10, QStringLiteral("tonight")},
                                                  {50, QStringLiteral("tomorrow")},
                                                  {200, QStringLiteral("on monday")},
                                                  {1500, QStringLiteral("this week")}};
        for (const auto& [delay, when] : rows)
            QTest::addRow("refined %d ms after the raw text", delay) << delay << when;
    }
    void theFirstPracticeKeepsItsRefinementAndRecording() {
        QFETCH(int, refineAfter);
        QFETCH(QString, when);
        // Each case's own words, so that its record is told from the earlier cases' ones.
        const QString raw = QStringLiteral("i need to buy apples bread milk and coffee ") + when;
        const QString refined =
            QStringLiteral("I need to buy apples, bread, milk and coffee ") + when + QLatin1Char('.');
        signInOnThePage();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(desktop.walk->goToTheListPractice());
        QVERIFY(QTest::qWaitFor([&] { return desktop.window->focusIsEditableText(); }, limit) || described());
        dictateThePractice(raw, refined, std::chrono::milliseconds(refineAfter));
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(desktop.window->focusedText(), std::optional(raw), limit);
        QTRY_COMPARE_WITH_TIMEOUT(refinedTextOfRecord(raw), std::optional(refined), limit);
        QTRY_VERIFY_WITH_TIMEOUT(recordKeepsItsRecording(raw), limit);
    }
};

ORVO_TEST_MAIN(tst_EarlyRawAfterSignIn)
#include "tst_EarlyRawAfterSignIn.moc"
