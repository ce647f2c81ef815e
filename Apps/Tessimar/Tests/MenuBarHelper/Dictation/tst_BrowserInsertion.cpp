#include "ClipboardOwnerProcess.h"
#include "SessionFixture.h"

#include <CommonKit/WorkerThread.h>
#include <CommonSettings/UserDefaults.h>
#include <TestSupport/Await.h>
#include <TestSupport/BrowserProcess.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/ReportingPage.h>

#include <QSignalSpy>
#include <QTest>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationInsertion.h>
#include <Platform/Atspi/AtspiAccessibilityService.h>
#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/PasteboardSnapshotReader.h>
#include <Platform/X11/X11ClipboardReader.h>
#include <Platform/X11/X11Pasteboard.h>
#include <Platform/X11/XTestSyntheticKeyboard.h>
#include <Services/AccessibilityPreparation.h>
#include <Services/ContextCollector.h>
#include <Services/FieldCapabilityCache.h>
#include <Services/TextInserter.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::DictationContext;
using Level = OrvoKeyboard::AppConfig::ContextLevel;
using Browser = TestSupport::BrowserProcess;
using LogType = TestSupport::CapturingLog::Type;

namespace {

TestSupport::PrivateXDisplay* programDisplay = nullptr;

const QList<PasteboardSnapshot::Representation> usersClipboard{
    {QStringLiteral("UTF8_STRING"), QByteArrayLiteral("the user's own"), QStringLiteral("UTF8_STRING")}};

} // namespace

Q_DECLARE_METATYPE(TestSupport::BrowserProcess::Kind)

// Dictation into the system's real browsers through the session's insertion, on a display of the test's own
// with a window manager, into a page that reports every input event of its fields: Chromium as users start
// it, which keeps its accessibility tree empty, and Firefox, which answers accessible insertions done and
// drops them. Each text arrives once, by paste, and the user's clipboard comes back.
class tst_BrowserInsertion : public QObject {
    Q_OBJECT

    std::unique_ptr<AtspiAccessibilityService> service;
    std::unique_ptr<AccessibilityPreparation> prepare;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<XTestSyntheticKeyboard> keyboard;
    std::unique_ptr<ContextCollector> collector;
    std::unique_ptr<TextInserter> inserter;
    std::shared_ptr<TestSupport::CapturingLog> log;
    // The browser of the test, and the page it shows; the browser goes after the parts above.
    std::unique_ptr<TestSupport::ReportingPage> page;
    std::unique_ptr<Browser> browser;
    std::shared_ptr<FieldCapabilityCache> capabilities;
    int suites = 0;

    DesktopServices desktop() {
        return {*service, *prepare, *pasteboard, *keyboard, DesktopServices::frontApplication()};
    }

    // The page in a browser of `kind` started with `arguments`, its window in front.
    bool open(Browser::Kind kind, const QStringList& arguments = {}) {
        browser.reset();
        page = std::make_unique<TestSupport::ReportingPage>();
        if (page->url().isEmpty())
            return false;
        browser = std::make_unique<Browser>(kind, page->url(), arguments);
        if (!page->waitUntilConnected()) {
            qWarning("%s", qPrintable(browser->output()));
            return false;
        }
        return true;
    }

    std::unique_ptr<MenuBarAppState> session(PasteboardSnapshotReader& reader) {
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.frontmostBundleIdentifier = [] {
            return FrontApplication::shared().bundleIdentifier();
        };
        collaborators.fieldCapabilityCache = capabilities;
        std::unique_ptr<MenuBarAppState> session = Testing::makeSession(std::move(collaborators));
        DictationInsertion::InsertionParts parts;
        parts.service = service.get();
        parts.inserter = inserter.get();
        parts.pasteboard = pasteboard.get();
        parts.snapshotReader = &reader;
        parts.collector = collector.get();
        parts.editDetectionEnabled = [] { return false; };
        session->insertion().setInsertionParts(std::move(parts));
        return session;
    }

    // A dictation of `text` that started where the page's focus is now, the user's clipboard prepared at
    // its start as the session prepares it while recording.
    void dictate(MenuBarAppState& session, PasteboardSnapshotReader& reader, const QString& text) {
        const DictationContext start = TestSupport::await(collector->collect(true, Level::off, true));
        session.dictation().start.context = start;
        session.contexts().setCurrentContext(start);
        QSignalSpy read(&reader, &PasteboardSnapshotReader::readFinished);
        reader.prepare(QStringLiteral("CLIPBOARD"), PasteboardSnapshotReader::stopBudget);
        QVERIFY(read.wait(5000));
        TestSupport::await(session.insertion().performAutoInsert(text));
    }

    // The clipboard once the paste's restore ran (`restored` was empty at the dictation's start): what the
    // user had on it before.
    void clipboardIsTheUsers(QSignalSpy& restored) {
        QTRY_VERIFY_WITH_TIMEOUT(!restored.isEmpty(), 5000);
        QCOMPARE(restored.last().at(1).toBool(), true);
        const X11ClipboardReader::Result after = TestSupport::await(CommonKit::onWorkerThread([] {
            return X11ClipboardReader::read(QStringLiteral("CLIPBOARD"), X11ClipboardReader::uptime() + 30);
        }));
        QVERIFY2(after.snapshot, qPrintable(X11ClipboardReader::describe(after.failure)));
        QCOMPARE(after.snapshot->items, QList<QList<PasteboardSnapshot::Representation>>{usersClipboard});
    }

    // The field holds `text` once, from one paste, nothing else came by the time the paste's restore ran,
    // and the clipboard is what the user had on it before.
    void theFieldGotThePasteOnce(const QString& field, const QString& text, QSignalSpy& restored) {
        QTRY_COMPARE_WITH_TIMEOUT(page->value(field), text, 10000);
        clipboardIsTheUsers(restored);
        const QList<TestSupport::ReportingPage::Input> inputs = page->inputs(field);
        QCOMPARE(inputs.size(), 1);
        QCOMPARE(inputs.first().type, QStringLiteral("insertFromPaste"));
        QCOMPARE(page->value(field), text);
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::AccessibilityBus);
        QVERIFY(programDisplay && programDisplay->startWindowManager());
        log = TestSupport::CapturingLog::install();
        service = std::make_unique<AtspiAccessibilityService>();
        prepare =
            std::make_unique<AccessibilityPreparation>(*service, QStringLiteral("org.orvokeyboard.tests"));
        pasteboard = std::make_unique<X11Pasteboard>();
        keyboard = std::make_unique<XTestSyntheticKeyboard>();
        QVERIFY(keyboard->isConnected());
        collector = std::make_unique<ContextCollector>(desktop());
        inserter = std::make_unique<TextInserter>(desktop());
        QVERIFY(TestSupport::await(service->run([this] { return service->isTrusted(); })));
    }

    void init() {
        capabilities = std::make_shared<FieldCapabilityCache>(
            CommonSettings::UserDefaults::suite(QStringLiteral("browser-insertion-%1").arg(++suites)));
    }

    void cleanupTestCase() {
        Testing::drainEvents();
        inserter.reset();
        collector.reset();
        keyboard.reset();
        pasteboard.reset();
        prepare.reset();
        service.reset();
        browser.reset();
        page.reset();
        TestSupport::CapturingLog::uninstall();
    }

    // Chromium started as users start it exposes no field: the paste is taken, with the clipboard given
    // back, in each kind of field, and nothing counts as an error.
    void chromiumFieldsGetTheTextOnce_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("textarea") << QStringLiteral("textarea");
        QTest::newRow("input") << QStringLiteral("input");
        QTest::newRow("contenteditable") << QStringLiteral("editable");
    }

    void chromiumFieldsGetTheTextOnce() {
        QFETCH(QString, field);
        if (!browser || QTest::currentDataTag() == QLatin1String("textarea"))
            QVERIFY(open(Browser::Kind::chromium));
        Testing::ClipboardOwnerProcess owner;
        QVERIFY(owner.own(usersClipboard));
        QVERIFY(page->clear(field));
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        const std::unique_ptr<MenuBarAppState> state = session(reader);
        const QString text = QStringLiteral("Grüße aus dem Browser, zum Mitnehmen.");
        const qsizetype errorsBefore = log->countAt(LogType::error);
        const qsizetype offBefore = log->countContaining(QStringLiteral("keeps its accessible tree off"));
        const qsizetype pastedBefore = log->count(QStringLiteral("Insertion route: paste"));
        QSignalSpy restored(inserter.get(), &TextInserter::restoreFinished);
        dictate(*state, reader, text);
        QVERIFY(!state->overlayPresenter().overlay().popup);
        theFieldGotThePasteOnce(field, text, restored);
        QVERIFY(log->countContaining(QStringLiteral("keeps its accessible tree off")) > offBefore);
        QCOMPARE(log->count(QStringLiteral("Insertion route: paste")), pastedBefore + 1);
        QCOMPARE(log->countAt(LogType::error), errorsBefore);
    }

    // Typed text reaches Chromium whole: the keys of the keyboard for what it has, spare key codes given
    // their characters ahead for what it has not (Chromium loses a key whose code changed meaning just
    // before it).
    void typingReachesChromiumWhole_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("the keyboard's characters") << QStringLiteral("Typed in, with Shift: A-OK!");
        QTest::newRow("characters the keyboard has not")
            << QString::fromUtf16(u"Grüße, café \u00e9t\u00e9 \U0001F680");
    }

    void typingReachesChromiumWhole() {
        QFETCH(QString, text);
        if (!browser || QTest::currentDataTag() == QLatin1String("the keyboard's characters"))
            QVERIFY(open(Browser::Kind::chromium));
        QVERIFY(page->clear(QStringLiteral("textarea")));
        QVERIFY(TestSupport::await(inserter->insertTextViaTyping(text)));
        QTRY_COMPARE_WITH_TIMEOUT(page->value(QStringLiteral("textarea")), text, 10000);
        keyboard->restoreKeyboardMap();
    }

    // With its tree turned on, Chromium says where the focus is: on the page itself, which takes no text,
    // the paste is skipped and the text waits on the clipboard with the prompt.
    void chromiumWithItsTreeOnKeepsTheSkipForAPageWithoutAField() {
        QVERIFY(open(Browser::Kind::chromium, {QStringLiteral("--force-renderer-accessibility")}));
        QVERIFY(page->clear(QStringLiteral("textarea")));
        QVERIFY(page->blur());
        PasteboardSnapshotReader reader;
        const std::unique_ptr<MenuBarAppState> state = session(reader);
        const QString text = QStringLiteral("no field to take it");
        // The page's tree is filled in after the window shows.
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::await(inserter->focusedElementPasteFallbackDecision()).reason ==
                                     QStringLiteral("non_editable_role:AXWebArea"),
                                 30000);
        dictate(*state, reader, text);
        QCOMPARE(state->overlayPresenter().overlay().popup,
                 std::optional(PopupContent{PopupContent::ClipboardPrompt{ClipboardRecoveryState::copied}}));
        QVERIFY(log->contains(QStringLiteral(
            "Fallback insertion skipped: non_editable_surface_context:non_editable_role:AXWebArea")));
        QCOMPARE(pasteboard->string(), std::optional(text));
        for (const QString& field :
             {QStringLiteral("textarea"), QStringLiteral("input"), QStringLiteral("editable")})
            QVERIFY(page->inputs(field).isEmpty());
    }

    // Firefox reports the accessible insertion done and drops the text. The first dictation learns it (the
    // text goes in by the paste after the read-back); from then on a field of that role gets the paste at
    // once, with no read-back, and a field of another role is read back no further than Firefox's answer.
    void firefoxLearnsThatItDropsAccessibleInsertions() {
        QVERIFY(open(Browser::Kind::firefox));
        Testing::ClipboardOwnerProcess owner;
        QVERIFY(owner.own(usersClipboard));
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        const std::unique_ptr<MenuBarAppState> state = session(reader);
        QSignalSpy restored(inserter.get(), &TextInserter::restoreFinished);
        const QString dropped = QStringLiteral("AX insertion returned success but verification failed");
        const QString skipped =
            QStringLiteral("AX insertion skipped: the application drops accessible insertions into fields of "
                           "this role");
        const qsizetype errorsBefore = log->countAt(LogType::error);
        const qsizetype pastedBefore = log->count(QStringLiteral("Insertion route: paste"));

        QVERIFY(page->clear(QStringLiteral("textarea")));
        const QString first = QStringLiteral("the first dictation");
        restored.clear();
        dictate(*state, reader, first);
        theFieldGotThePasteOnce(QStringLiteral("textarea"), first, restored);
        QCOMPARE(log->count(dropped), 1);
        const FieldCapabilityKey key =
            DictationContexts::fieldCapabilityKey(*state->contexts().currentContext());
        QVERIFY(capabilities->dropsAccessibleInsertion(key));

        for (const QString& field : {QStringLiteral("textarea"), QStringLiteral("input")}) {
            QVERIFY(page->clear(field));
            const qsizetype skippedBefore = log->count(skipped);
            const QString text = QStringLiteral("straight to the paste in the ") + field;
            restored.clear();
            dictate(*state, reader, text);
            theFieldGotThePasteOnce(field, text, restored);
            QCOMPARE(log->count(skipped), skippedBefore + 1);
            QCOMPARE(log->count(dropped), 1);
        }
        QCOMPARE(log->count(QStringLiteral("Insertion route: paste")), pastedBefore + 3);

        // The contenteditable element is a field of another role: its accessible insertion is tried, and
        // the field read as it was right after Firefox's answer ends the read-back.
        QVERIFY(page->clear(QStringLiteral("editable")));
        const QString notReadAgain =
            QStringLiteral("AX insertion left the field as it was, as its application "
                           "does; not read again");
        const QString editable = QStringLiteral("into the editable element");
        restored.clear();
        dictate(*state, reader, editable);
        theFieldGotThePasteOnce(QStringLiteral("editable"), editable, restored);
        QCOMPARE(log->count(notReadAgain), 1);
        QCOMPARE(log->count(dropped), 1);
        QCOMPARE(log->count(QStringLiteral("Insertion route: paste")), pastedBefore + 4);
        QCOMPARE(log->countAt(LogType::error), errorsBefore);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_BrowserInsertion>(argc, argv, programDisplay);
}

#include "tst_BrowserInsertion.moc"
