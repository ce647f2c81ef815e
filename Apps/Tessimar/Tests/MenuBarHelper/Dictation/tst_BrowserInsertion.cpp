#include "AccessibilityBusWatch.h"
#include "ClipboardOwnerProcess.h"
#include "SessionFixture.h"
#include "XclipClipboard.h"

#include <CommonKit/WorkerThread.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementContext.h>
#include <TestSupport/Await.h>
#include <TestSupport/BrowserProcess.h>
#include <TestSupport/BusMonitor.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/ReportingPage.h>
#include <TestSupport/XTestInput.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationEditSelection.h>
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
#include <X11/keysym.h>
#include <csignal>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::DictationContext;
using Level = OrvoKeyboard::AppConfig::ContextLevel;
using Browser = TestSupport::BrowserProcess;
using LogType = TestSupport::CapturingLog::Type;

namespace {

TestSupport::PrivateXDisplay* programDisplay = nullptr;

// What the insertion logs when Firefox dropped an accessible insertion, and when it goes to the paste at once
// since Firefox drops them.
const QString droppedInsertionLine = QStringLiteral("AX insertion returned success but verification failed");
const QString skippedInsertionLine = QStringLiteral(
    "AX insertion skipped: the application drops accessible insertions into fields of this role");

const QList<PasteboardSnapshot::Representation> usersClipboard{
    {QStringLiteral("UTF8_STRING"), QByteArrayLiteral("the user's own"), QStringLiteral("UTF8_STRING")}};

// Text of `bytes` bytes in lines, as a log or a document a user copied.
QByteArray largeText(qsizetype bytes) {
    QByteArray text;
    text.reserve(bytes);
    QRandomGenerator words(11);
    while (text.size() < bytes) {
        text += "line " + QByteArray::number(text.size()) + ": ";
        for (int word = 0; word < 12; ++word)
            text += QByteArray::number(words.generate(), 36) + ' ';
        text += '\n';
    }
    text.truncate(bytes);
    return text;
}

// The text targets a toolkit offers a copied text under, each with the same bytes.
const QStringList fiveTextTargets{QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"),
                                  QStringLiteral("TEXT"), QStringLiteral("text/plain"),
                                  QStringLiteral("text/plain;charset=utf-8")};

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
    // How far ahead of the machine's clock the sessions' clock is.
    int daysAhead = 0;

    DesktopServices desktop() {
        return {*service, *prepare, *pasteboard, *keyboard, DesktopServices::frontApplication()};
    }

    // The page in a browser of `kind` started with `arguments`, its window in front.
    bool open(Browser::Kind kind, const QStringList& arguments = {},
              Browser::Sandbox sandbox = Browser::Sandbox::none) {
        browser.reset();
        page = std::make_unique<TestSupport::ReportingPage>();
        if (page->url().isEmpty())
            return false;
        browser = std::make_unique<Browser>(kind, page->url(), arguments, sandbox);
        if (!page->waitUntilConnected()) {
            qWarning("%s", qPrintable(browser->output()));
            return false;
        }
        // On a loaded machine a browser just started drops keys for a while after its page has the focus:
        // the test's keys, and the insertion's, wait until it takes one.
        TestSupport::XTestInput user;
        const QString textarea = QStringLiteral("textarea");
        return QTest::qWaitFor(
            [&] {
                if (!page->clear(textarea))
                    return false;
                user.tap(XK_x);
                return QTest::qWaitFor([&] { return page->value(textarea) == QStringLiteral("x"); }, 2000);
            },
            60000);
    }

    // `adjust` changes the collaborators further before the session is made.
    std::unique_ptr<MenuBarAppState>
    session(PasteboardSnapshotReader& reader,
            const std::function<void(MenuBarAppState::Collaborators&)>& adjust = {}) {
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.frontmostBundleIdentifier = [] {
            return FrontApplication::shared().bundleIdentifier();
        };
        collaborators.fieldCapabilityCache = capabilities;
        collaborators.now = [this] { return QDateTime::currentDateTimeUtc().addDays(daysAhead); };
        // Voice editing on, as it is by default: a selection the copy reads makes the dictation its edit.
        collaborators.shortcutConfiguration = Testing::voiceEditingShortcuts;
        collaborators.contextCollection = [this](bool skipClipboardFallback, Level level,
                                                 bool allowSelectedText) {
            return collector->collect(skipClipboardFallback, level, allowSelectedText);
        };
        if (adjust)
            adjust(collaborators);
        std::unique_ptr<MenuBarAppState> session = Testing::makeSession(std::move(collaborators));
        DictationInsertion::InsertionParts parts;
        parts.service = service.get();
        parts.inserter = inserter.get();
        parts.pasteboard = pasteboard.get();
        parts.snapshotReader = &reader;
        parts.collector = collector.get();
        parts.editDetectionEnabled = [] { return false; };
        session->insertion().setInsertionParts(std::move(parts));
        session->editSelection().setAllowsImplicitSelectionEdit(true);
        return session;
    }

    // The session's context of a dictation that starts where the page's focus is now.
    void startHere(MenuBarAppState& session) {
        const DictationContext start = TestSupport::await(collector->collect(true, Level::off, true));
        session.dictation().start.context = start;
        session.contexts().setCurrentContext(start);
    }

    // A click into the page's `field` as a user makes it, once the helper knows the browser is in front.
    void clickInto(const QString& field) {
        QTRY_COMPARE_WITH_TIMEOUT(FrontApplication::shared().processIdentifier(), browser->processID(),
                                  10000);
        const std::optional<QPoint> centre = page->locate(field);
        QVERIFY(centre);
        const std::optional<unsigned long> pressedBefore =
            FrontApplication::shared().pointerPressedInFrontAt();
        TestSupport::XTestInput user;
        user.movePointer(*centre);
        user.click(1);
        QTRY_VERIFY_WITH_TIMEOUT(FrontApplication::shared().pointerPressedInFrontAt() != pressedBefore,
                                 10000);
    }

    // The end of a dictation as the session's stop runs it from the key's release: the user's clipboard
    // prepared, the selection of a voice edit read through the clipboard meanwhile (where the field's
    // application does not tell it), and the text inserted, with nothing waiting for the prepared read.
    void dictateFromTheRelease(MenuBarAppState& session, PasteboardSnapshotReader& reader,
                               const QString& text) {
        startHere(session);
        reader.prepare(QStringLiteral("CLIPBOARD"), PasteboardSnapshotReader::stopBudget);
        TestSupport::await(session.editSelection().attemptEarlyEditSelectionCaptureIfNeeded());
        TestSupport::await(session.editSelection().refreshEditSelectionModeAfterStopIfNeeded());
        TestSupport::await(session.insertion().performAutoInsert(text));
    }

    // The clipboard once the paste's restore ran: under every target, byte for byte what it held before.
    void clipboardHoldsAgain(QSignalSpy& restored, const QStringList& targets, const QByteArray& bytes) {
        QTRY_VERIFY_WITH_TIMEOUT(!restored.isEmpty(), 10000);
        QCOMPARE(restored.last().at(1).toBool(), true);
        for (const QString& target : targets) {
            const std::optional<QByteArray> now = Testing::XclipClipboard::read(target);
            QVERIFY2(now, qPrintable(target));
            QVERIFY2(*now == bytes, qPrintable(QStringLiteral("%1: %2 bytes, %3 before")
                                                   .arg(target)
                                                   .arg(now->size())
                                                   .arg(bytes.size())));
        }
    }

    // A dictation that starts where the page's focus is now, the user's clipboard prepared at its start as
    // the session prepares it while recording.
    void startWithTheClipboardPrepared(MenuBarAppState& session, PasteboardSnapshotReader& reader) {
        startHere(session);
        QSignalSpy read(&reader, &PasteboardSnapshotReader::readFinished);
        reader.prepare(QStringLiteral("CLIPBOARD"), PasteboardSnapshotReader::stopBudget);
        QVERIFY(read.wait(5000));
    }

    // A dictation of `text` so started.
    void dictate(MenuBarAppState& session, PasteboardSnapshotReader& reader, const QString& text) {
        startWithTheClipboardPrepared(session, reader);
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

    // On the accessibility bus `bus` watches, between its first two marks the accessible insertion alone,
    // which finds Chromium's tree off, and between the next two the session's dictation of `text`, which
    // `field` gets by one paste.
    void watchTheInsertions(Testing::AccessibilityBusWatch& bus, MenuBarAppState& session,
                            const QString& field, const QString& text) {
        QVERIFY(bus.isReady());
        QVERIFY(bus.mark());
        QVERIFY(!TestSupport::await(inserter->insertTextViaAX(QStringLiteral("Not taken."))).element);
        QVERIFY(bus.mark());
        QSignalSpy restored(inserter.get(), &TextInserter::restoreFinished);
        TestSupport::await(session.insertion().performAutoInsert(text));
        theFieldGotThePasteOnce(field, text, restored);
        QVERIFY(bus.mark());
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
        daysAhead = 0;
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

    // A dictation into Chromium, which keeps its tree off, looks its application up on the accessibility bus
    // once: what the accessible insertion found holds for the paste's decision and its keys.
    void chromiumIsLookedUpOnce() {
        if (!browser)
            QVERIFY(open(Browser::Kind::chromium));
        Testing::ClipboardOwnerProcess owner;
        QVERIFY(owner.own(usersClipboard));
        QVERIFY(page->clear(QStringLiteral("textarea")));
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        const std::unique_ptr<MenuBarAppState> state = session(reader);
        startWithTheClipboardPrepared(*state, reader);
        Testing::AccessibilityBusWatch bus;
        watchTheInsertions(bus, *state, QStringLiteral("textarea"), QStringLiteral("Looked up once."));
        if (QTest::currentTestFailed())
            return;
        // How often this process asked each application its process after a mark: a lookup asks each
        // application at most once, the one it finds last.
        const auto lookupsAfter = [&bus](int mark) {
            QHash<QString, int> asked;
            for (const TestSupport::BusMonitor::Call& call : bus.callsOfOursAfterMark(mark))
                if (call.member == QLatin1String("GetConnectionUnixProcessID"))
                    for (const QString& application : call.strings)
                        ++asked[application];
            int lookups = 0;
            for (const int count : std::as_const(asked))
                lookups = std::max(lookups, count);
            return lookups;
        };
        const int insertion = lookupsAfter(1);
        QVERIFY(insertion > 0);
        // The dictation's own accessible insertion looks it up; nothing after it does again.
        QCOMPARE(lookupsAfter(2), insertion);
    }

    // Once the press found that Chromium keeps its tree off and holds no selection in the field the user
    // clicked into, the dictation's insertion asks the accessibility bus nothing more: the keys go to it.
    void chromiumFoundAtThePressIsAskedNothingMore() {
        if (!browser)
            QVERIFY(open(Browser::Kind::chromium));
        Testing::ClipboardOwnerProcess owner;
        QVERIFY(owner.own(usersClipboard));
        const QString field = QStringLiteral("textarea");
        QVERIFY(page->clear(field));
        clickInto(field);
        if (QTest::currentTestFailed())
            return;
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        const std::unique_ptr<MenuBarAppState> state = session(reader);
        startWithTheClipboardPrepared(*state, reader);
        QVERIFY(state->contexts().currentContext() && state->contexts().currentContext()->holdsNoSelection);
        Testing::AccessibilityBusWatch bus;
        watchTheInsertions(bus, *state, field, QStringLiteral("Asked nothing more."));
        if (QTest::currentTestFailed())
            return;
        // Neither a lookup nor a question to Chromium; the accessibility library may still ask a program
        // that just came onto the bus (the clipboard's owner) where it listens.
        const QSet<QString> chromium = bus.connectionsOf(browser->processID());
        QVERIFY(!chromium.isEmpty());
        const auto asked = [&](int mark) {
            QStringList calls;
            for (const TestSupport::BusMonitor::Call& call : bus.callsOfOursAfterMark(mark))
                if (call.member == QLatin1String("GetConnectionUnixProcessID") ||
                    chromium.contains(call.destination))
                    calls.append(call.interface + QLatin1Char('.') + call.member);
            return calls;
        };
        QVERIFY(!asked(1).isEmpty());
        QCOMPARE(asked(2), QStringList());
    }

    // The press found Chromium's tree off and no selection, but at the release another Chromium process is
    // in front (another profile, started with its tree on), its focus on its page, where no text goes: it is
    // asked where its focus is, the keys are not sent, and the text waits on the clipboard with the prompt.
    void anotherChromiumInFrontAtTheReleaseIsAskedWhereItsFocusIs() {
        QVERIFY(open(Browser::Kind::chromium));
        const QString field = QStringLiteral("textarea");
        QVERIFY(page->clear(field));
        clickInto(field);
        if (QTest::currentTestFailed())
            return;
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        const std::unique_ptr<MenuBarAppState> state = session(reader);
        startHere(*state);
        QVERIFY(state->contexts().currentContext() && state->contexts().currentContext()->holdsNoSelection);
        const QString identity = FrontApplication::shared().bundleIdentifier();

        TestSupport::ReportingPage otherPage;
        QVERIFY(!otherPage.url().isEmpty());
        const Browser other(Browser::Kind::chromium, otherPage.url(),
                            {QStringLiteral("--force-renderer-accessibility")});
        QVERIFY(otherPage.waitUntilConnected());
        QTRY_COMPARE_WITH_TIMEOUT(FrontApplication::shared().processIdentifier(), other.processID(), 30000);
        QCOMPARE(FrontApplication::shared().bundleIdentifier(), identity);
        QVERIFY(otherPage.clear(field));
        QVERIFY(otherPage.blur());
        // The page's tree is filled in after the window shows.
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::await(inserter->focusedElementPasteFallbackDecision()).reason ==
                                     QStringLiteral("non_editable_role:AXWebArea"),
                                 30000);
        Testing::ClipboardOwnerProcess owner;
        QVERIFY(owner.own(usersClipboard));
        QSignalSpy read(&reader, &PasteboardSnapshotReader::readFinished);
        reader.prepare(QStringLiteral("CLIPBOARD"), PasteboardSnapshotReader::stopBudget);
        QVERIFY(read.wait(5000));
        const QString text = QStringLiteral("no field to take it");
        const QString skipped = QStringLiteral(
            "Fallback insertion skipped: non_editable_surface_context:non_editable_role:AXWebArea");
        const qsizetype skippedBefore = log->count(skipped);
        TestSupport::await(state->insertion().performAutoInsert(text));
        QCOMPARE(state->overlayPresenter().overlay().popup,
                 std::optional(PopupContent{PopupContent::ClipboardPrompt{ClipboardRecoveryState::copied}}));
        QCOMPARE(log->count(skipped), skippedBefore + 1);
        QCOMPARE(pasteboard->string(), std::optional(text));
        for (const QString& name :
             {QStringLiteral("textarea"), QStringLiteral("input"), QStringLiteral("editable")}) {
            QVERIFY(page->inputs(name).isEmpty());
            QVERIFY(otherPage.inputs(name).isEmpty());
        }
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

    // Over a selection in Chromium, which tells nothing of it, the copy that reads it for a voice edit
    // borrows the clipboard: the dictation replaces the selection, and the user's clipboard, a text or an
    // image another program holds, comes back exactly. A selected word in the page, and the address the
    // address bar selects when it takes the focus.
    void chromiumOverASelectionGivesTheClipboardBack_data() {
        QTest::addColumn<bool>("address");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray text = QByteArrayLiteral("the user's own words");
        const QByteArray image = Testing::pngImage();
        QTest::newRow("a selected word, a text copied") << false << QStringLiteral("UTF8_STRING") << text;
        QTest::newRow("a selected word, an image copied") << false << QStringLiteral("image/png") << image;
        QTest::newRow("the selected address, a text copied") << true << QStringLiteral("UTF8_STRING") << text;
        QTest::newRow("the selected address, an image copied")
            << true << QStringLiteral("image/png") << image;
    }

    void chromiumOverASelectionGivesTheClipboardBack() {
        QFETCH(bool, address);
        QFETCH(QString, target);
        QFETCH(QByteArray, bytes);
        // The address bar keeps the focus once it has it: a fresh window for each of its rows.
        if (!browser || address || QTest::currentDataTag() == QLatin1String("a selected word, a text copied"))
            QVERIFY(open(Browser::Kind::chromium));
        Testing::XclipClipboard users;
        QVERIFY(users.own(bytes, target));
        TestSupport::XTestInput user;
        // The last word selected as a user selects it, which makes it the primary selection; the address
        // bar then selects its address on taking the focus, and the primary selection stays the word's.
        QVERIFY(page->fill(QStringLiteral("textarea"), QStringLiteral("hello brave world")));
        user.press(XK_Control_L);
        user.press(XK_Shift_L);
        user.tap(XK_Left);
        user.release(XK_Shift_L);
        user.release(XK_Control_L);
        QTRY_COMPARE_WITH_TIMEOUT(pasteboard->primarySelectionOwnerProcess(),
                                  std::optional(browser->processID()), 30000);
        if (address) {
            user.press(XK_Control_L);
            user.tap(XK_l);
            user.release(XK_Control_L);
            QTRY_VERIFY_WITH_TIMEOUT(page->focusedField().isEmpty(), 30000);
        }
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        const std::unique_ptr<MenuBarAppState> state = session(reader);
        const QString text = QStringLiteral("wonderful");
        QSignalSpy restored(inserter.get(), &TextInserter::restoreFinished);
        dictateFromTheRelease(*state, reader, text);
        QVERIFY(!state->overlayPresenter().overlay().popup);
        // The copy read the selection, which the dictation then replaced.
        QVERIFY(state->dictation().editSelection.isEditing);
        if (!address)
            QTRY_COMPARE_WITH_TIMEOUT(page->value(QStringLiteral("textarea")),
                                      QStringLiteral("hello brave ") + text, 10000);
        clipboardHoldsAgain(restored, {target}, bytes);
        if (address) {
            // What the address bar holds now, copied out of it.
            user.press(XK_Control_L);
            user.tap(XK_a);
            user.tap(XK_c);
            user.release(XK_Control_L);
            QTRY_COMPARE_WITH_TIMEOUT(Testing::XclipClipboard::read(QStringLiteral("UTF8_STRING")),
                                      std::optional(text.toUtf8()), 10000);
        }
    }

    // Chromium in a pid namespace, as a Flatpak or Snap sandbox runs it, names its window with the
    // namespace's number of its process (_NET_WM_PID), not the machine's: its selection is read all the same,
    // and the voice edit replaces it.
    void aSandboxedChromiumHasItsSelectionRead() {
        QVERIFY(open(Browser::Kind::chromium, {}, Browser::Sandbox::pidNamespace));
        Testing::XclipClipboard users;
        const QByteArray bytes = QByteArrayLiteral("the user's own words");
        QVERIFY(users.own(bytes, QStringLiteral("UTF8_STRING")));
        TestSupport::XTestInput user;
        QVERIFY(page->fill(QStringLiteral("textarea"), QStringLiteral("hello brave world")));
        user.press(XK_Control_L);
        user.press(XK_Shift_L);
        user.tap(XK_Left);
        user.release(XK_Shift_L);
        user.release(XK_Control_L);
        // The primary selection is the sandboxed browser's, and its window's _NET_WM_PID is another number.
        const auto namespacePids = [](qint64 process) {
            QFile status(QStringLiteral("/proc/%1/status").arg(process));
            if (!status.open(QIODevice::ReadOnly))
                return QList<QByteArray>();
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("NSpid:"))
                    return line.mid(6).simplified().split(' ');
            return QList<QByteArray>();
        };
        QTRY_COMPARE_WITH_TIMEOUT(
            namespacePids(pasteboard->primarySelectionOwnerProcess().value_or(0)).size(), 2, 30000);
        const qint64 owner = *pasteboard->primarySelectionOwnerProcess();
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(FrontApplication::shared().windowID()),
                     QStringLiteral("_NET_WM_PID")});
        QVERIFY(xprop.waitForFinished(10000));
        const QByteArray windowPid = xprop.readAllStandardOutput().split('=').value(1).trimmed();
        QCOMPARE(windowPid, namespacePids(owner).last());
        QVERIFY(windowPid != QByteArray::number(owner));
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        const std::unique_ptr<MenuBarAppState> state = session(reader);
        const QString text = QStringLiteral("wonderful");
        QSignalSpy restored(inserter.get(), &TextInserter::restoreFinished);
        dictateFromTheRelease(*state, reader, text);
        QVERIFY(!state->overlayPresenter().overlay().popup);
        QVERIFY(state->dictation().editSelection.isEditing);
        QTRY_COMPARE_WITH_TIMEOUT(page->value(QStringLiteral("textarea")),
                                  QStringLiteral("hello brave ") + text, 10000);
        clipboardHoldsAgain(restored, {QStringLiteral("UTF8_STRING")}, bytes);
        browser.reset();
    }

    // Chromium with its tree off tells nothing of its field, keeps the primary selection after its
    // selection went, and keeps its selection when another program takes the primary selection. As the
    // user presses, the dictation learns whether a voice edit could still find a selection there: none
    // once the user clicked into a field after Chromium last took the primary selection, whoever holds it
    // now. Then no copy looks for one (the page gets no Ctrl+C), and the dictation may go in as soon as
    // its text comes, its refinement following in the background. A word still selected in the field
    // keeps the copy, which reads it for the voice edit.
    void chromiumTellsAtThePressWhetherAnEditCanFollow_data() {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("editCanFollow");
        QTest::newRow("a click into the field, another program's selection")
            << QStringLiteral("elsewhere") << false;
        QTest::newRow("a word selected in the field") << QStringLiteral("word") << true;
        QTest::newRow("a word selected in the field, then another program's selection")
            << QStringLiteral("kept") << true;
        QTest::newRow("a word selected, then a click into another field")
            << QStringLiteral("clicked") << false;
        QTest::newRow("a click into the field, then a word selected by the keys")
            << QStringLiteral("keys after a click") << true;
        QTest::newRow("all selected, then a right-click on it") << QStringLiteral("right-clicked") << true;
    }

    void chromiumTellsAtThePressWhetherAnEditCanFollow() {
        QFETCH(QString, selection);
        QFETCH(bool, editCanFollow);
        if (!browser || selection == QLatin1String("elsewhere"))
            QVERIFY(open(Browser::Kind::chromium));
        Testing::XclipClipboard users;
        const QByteArray bytes = QByteArrayLiteral("the user's own words");
        QVERIFY(users.own(bytes, QStringLiteral("UTF8_STRING")));
        Testing::ClipboardOwnerProcess elsewhere(QStringLiteral("PRIMARY"));
        TestSupport::XTestInput user;
        QString field = QStringLiteral("textarea");
        QString before;
        if (selection == QLatin1String("elsewhere")) {
            before = QStringLiteral("no selection here");
            QVERIFY(page->fill(field, before));
            // The click into the field, once the helper knows the browser is in front.
            QTRY_COMPARE_WITH_TIMEOUT(FrontApplication::shared().processIdentifier(), browser->processID(),
                                      10000);
            const std::optional<QPoint> centre = page->locate(field);
            QVERIFY(centre);
            user.movePointer(*centre);
            user.click(1);
            QTRY_VERIFY_WITH_TIMEOUT(FrontApplication::shared().pointerPressedInFrontAt().has_value(), 10000);
            QVERIFY(elsewhere.own({{QStringLiteral("UTF8_STRING"), QByteArrayLiteral("selected elsewhere"),
                                    QStringLiteral("UTF8_STRING")}}));
        } else if (selection == QLatin1String("right-clicked")) {
            field = QStringLiteral("input");
            QVERIFY(page->fill(field,
                               QStringLiteral("all of these words run on well past the edge of the field")));
            const std::optional<unsigned long> earlier =
                pasteboard->primarySelectionTakenAt(browser->processID());
            user.press(XK_Control_L);
            user.tap(XK_a);
            user.release(XK_Control_L);
            QTRY_VERIFY_WITH_TIMEOUT(pasteboard->primarySelectionTakenAt(browser->processID()).has_value() &&
                                         pasteboard->primarySelectionTakenAt(browser->processID()) != earlier,
                                     30000);
            const std::optional<unsigned long> taken =
                pasteboard->primarySelectionTakenAt(browser->processID());
            const std::optional<QPoint> centre = page->locate(field);
            QVERIFY(centre);
            const int menus = page->contextMenus();
            user.movePointer(*centre);
            user.click(3);
            QTRY_COMPARE_WITH_TIMEOUT(page->contextMenus(), menus + 1, 10000);
            // The right-click kept the selection: Chromium did not take the primary selection again.
            QCOMPARE(pasteboard->primarySelectionTakenAt(browser->processID()), taken);
        } else {
            QVERIFY(page->clear(QStringLiteral("input")));
            if (selection == QLatin1String("keys after a click")) {
                const std::optional<QPoint> centre = page->locate(field);
                QVERIFY(centre);
                user.movePointer(*centre);
                user.click(1);
                QTRY_COMPARE_WITH_TIMEOUT(page->focusedField(), field, 10000);
            }
            QVERIFY(page->fill(field, QStringLiteral("hello brave world")));
            user.press(XK_Control_L);
            user.press(XK_Shift_L);
            user.tap(XK_Left);
            user.release(XK_Shift_L);
            user.release(XK_Control_L);
            QTRY_COMPARE_WITH_TIMEOUT(pasteboard->primarySelectionOwnerProcess(),
                                      std::optional(browser->processID()), 30000);
            before = QStringLiteral("hello brave ");
            // Chromium keeps its selection when another program takes the primary selection.
            if (selection == QLatin1String("kept"))
                QVERIFY(
                    elsewhere.own({{QStringLiteral("UTF8_STRING"), QByteArrayLiteral("selected elsewhere"),
                                    QStringLiteral("UTF8_STRING")}}));
            if (selection == QLatin1String("clicked")) {
                field = QStringLiteral("input");
                before.clear();
                const std::optional<QPoint> centre = page->locate(field);
                QVERIFY(centre);
                user.movePointer(*centre);
                user.click(1);
                QTRY_COMPARE_WITH_TIMEOUT(page->focusedField(), field, 10000);
            }
        }
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        const std::unique_ptr<MenuBarAppState> state =
            session(reader, [](MenuBarAppState::Collaborators& collaborators) {
                collaborators.backgroundRefinementContextProvider = [] {
                    return std::optional(
                        TessimarCore::BackgroundRefinementContext(QStringLiteral("account"), nullptr, {}));
                };
            });
        startHere(*state);
        QCOMPARE(state->editSelection().currentBackgroundRefinementContext().has_value(), !editCanFollow);
        const qsizetype keysBefore = log->count(QStringLiteral("Copy command (Cmd+C) simulated"));
        const int copiesBefore = page->copies();
        QSignalSpy restored(inserter.get(), &TextInserter::restoreFinished);
        reader.prepare(QStringLiteral("CLIPBOARD"), PasteboardSnapshotReader::stopBudget);
        TestSupport::await(state->editSelection().attemptEarlyEditSelectionCaptureIfNeeded());
        TestSupport::await(state->editSelection().refreshEditSelectionModeAfterStopIfNeeded());
        QCOMPARE(state->dictation().editSelection.isEditing, editCanFollow);
        QCOMPARE(log->count(QStringLiteral("Copy command (Cmd+C) simulated")),
                 keysBefore + (editCanFollow ? 1 : 0));
        const QString text = QStringLiteral("wonderful");
        TestSupport::await(state->insertion().performAutoInsert(text));
        QTRY_COMPARE_WITH_TIMEOUT(page->value(field), before + text, 10000);
        clipboardHoldsAgain(restored, {QStringLiteral("UTF8_STRING")}, bytes);
        QCOMPARE(page->copies(), copiesBefore + (editCanFollow ? 1 : 0));
    }

    // Chromium takes the primary selection whenever the user selects text in it: after a click into its
    // field, with no selection since, Chromium has none, and no copy is sent to look for one (it would wait
    // out its time with nothing to copy): the dictation knows it from the press and does not look, and the
    // copy itself, asked, sends no keys.
    void chromiumWithoutTheSelectionIsNotAskedToCopy() {
        QVERIFY(open(Browser::Kind::chromium));
        Testing::ClipboardOwnerProcess elsewhere(QStringLiteral("PRIMARY"));
        QVERIFY(elsewhere.own({{QStringLiteral("UTF8_STRING"), QByteArrayLiteral("selected elsewhere"),
                                QStringLiteral("UTF8_STRING")}}));
        Testing::XclipClipboard users;
        QVERIFY(users.own(QByteArrayLiteral("the user's own"), QStringLiteral("UTF8_STRING")));
        QVERIFY(page->fill(QStringLiteral("textarea"), QStringLiteral("no selection here")));
        // The click into the field, once the helper knows the browser is in front.
        QTRY_COMPARE_WITH_TIMEOUT(FrontApplication::shared().processIdentifier(), browser->processID(),
                                  10000);
        const std::optional<QPoint> centre = page->locate(QStringLiteral("textarea"));
        QVERIFY(centre);
        TestSupport::XTestInput user;
        user.movePointer(*centre);
        user.click(1);
        QTRY_VERIFY_WITH_TIMEOUT(FrontApplication::shared().pointerPressedInFrontAt().has_value(), 10000);
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        const std::unique_ptr<MenuBarAppState> state = session(reader);
        startHere(*state);
        const qsizetype copiesBefore = log->count(QStringLiteral("Copy command (Cmd+C) simulated"));
        const qint64 countBefore = pasteboard->changeCount();
        TestSupport::await(state->editSelection().attemptEarlyEditSelectionCaptureIfNeeded());
        QVERIFY(!state->dictation().editSelection.didAttemptEarlyCapture);
        QVERIFY(!state->dictation().editSelection.earlySelectedText);
        QCOMPARE(TestSupport::await(collector->getSelectedTextViaClipboard()), std::optional<QString>());
        QCOMPARE(log->count(QStringLiteral("Copy command (Cmd+C) simulated")), copiesBefore);
        QCOMPARE(pasteboard->changeCount(), countBefore);
    }

    // A large clipboard is read whole, under every target it is offered under, while the dictation is
    // finished, and comes back byte for byte after the paste: texts set by xclip (which serves one large
    // transfer at a time and answers every target it does not know with its text), an image, and texts a
    // toolkit offers under five targets.
    void aLargeClipboardSurvivesAPasteDictation_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<bool>("xclip");
        // Reading this much can outlast the paste's wait for it on a loaded machine: the text is typed then,
        // and the clipboard stays as it was all the same.
        QTest::addColumn<bool>("mayBeTyped");
        QTest::newRow("1.5 MB text set by xclip")
            << largeText(1'500'000) << QStringList{QStringLiteral("UTF8_STRING")} << true << false;
        QTest::newRow("16 MB text set by xclip")
            << largeText(16'000'000) << QStringList{QStringLiteral("UTF8_STRING")} << true << false;
        QTest::newRow("64 MiB text set by xclip")
            << largeText(64 * 1024 * 1024) << QStringList{QStringLiteral("UTF8_STRING")} << true << true;
        QTest::newRow("10 MB PNG set by xclip") << Testing::noisePngImage(QSize(2100, 1600))
                                                << QStringList{QStringLiteral("image/png")} << true << false;
        QTest::newRow("1.5 MB text under five targets")
            << largeText(1'500'000) << fiveTextTargets << false << false;
        QTest::newRow("16 MB text under five targets")
            << largeText(16'000'000) << fiveTextTargets << false << true;
    }

    void aLargeClipboardSurvivesAPasteDictation() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, targets);
        QFETCH(bool, xclip);
        QFETCH(bool, mayBeTyped);
        if (!browser || QTest::currentDataTag() == QLatin1String("1.5 MB text set by xclip"))
            QVERIFY(open(Browser::Kind::chromium));
        Testing::XclipClipboard byXclip;
        Testing::ClipboardOwnerProcess byToolkit;
        if (xclip) {
            QVERIFY(byXclip.own(bytes, targets.first()));
        } else {
            QList<PasteboardSnapshot::Representation> offered;
            for (const QString& target : targets)
                offered.append({target, bytes, target});
            QVERIFY(byToolkit.own(offered));
        }
        QVERIFY(page->clear(QStringLiteral("textarea")));
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        const std::unique_ptr<MenuBarAppState> state = session(reader);
        const QString text = QStringLiteral("A large clipboard stays as it was.");
        QSignalSpy restored(inserter.get(), &TextInserter::restoreFinished);
        dictateFromTheRelease(*state, reader, text);
        QVERIFY(!state->overlayPresenter().overlay().popup);
        QTRY_COMPARE_WITH_TIMEOUT(page->value(QStringLiteral("textarea")), text, 10000);
        const QList<TestSupport::ReportingPage::Input> inputs = page->inputs(QStringLiteral("textarea"));
        if (mayBeTyped && inputs.first().type == QLatin1String("insertText")) {
            qInfo("the clipboard took longer to read than the paste waits: the text was typed");
            for (const TestSupport::ReportingPage::Input& input : inputs)
                QCOMPARE(input.type, QStringLiteral("insertText"));
            QVERIFY(restored.isEmpty());
            // The read goes on to the end of the transfer it is in; xclip serves one transfer at a time.
            QTRY_VERIFY_WITH_TIMEOUT(!reader.isBusy(), 60000);
            for (const QString& target : targets)
                QCOMPARE(Testing::XclipClipboard::read(target), std::optional(bytes));
            return;
        }
        QCOMPARE(inputs.size(), 1);
        QCOMPARE(inputs.first().type, QStringLiteral("insertFromPaste"));
        clipboardHoldsAgain(restored, targets, bytes);
    }

    // An owner that does not answer (stopped, as a hung program is) leaves no snapshot to put back: the
    // text is typed, and the clipboard stays the user's, untouched. (Not xclip: woken, it ends at its
    // answer to a reader that left.)
    void aClipboardWhoseOwnerDoesNotAnswerIsNotPastedOver() {
        QVERIFY(open(Browser::Kind::chromium));
        Testing::ClipboardOwnerProcess users;
        const QByteArray bytes = QByteArrayLiteral("held by a program that hangs");
        QVERIFY(users.own({{QStringLiteral("UTF8_STRING"), bytes, QStringLiteral("UTF8_STRING")}}));
        QVERIFY(page->clear(QStringLiteral("textarea")));
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        const std::unique_ptr<MenuBarAppState> state = session(reader);
        const QString text = QStringLiteral("typed in");
        const qint64 countBefore = pasteboard->changeCount();
        ::kill(pid_t(users.processId()), SIGSTOP);
        dictateFromTheRelease(*state, reader, text);
        const qint64 countAfter = pasteboard->changeCount();
        ::kill(pid_t(users.processId()), SIGCONT);
        QVERIFY(!state->overlayPresenter().overlay().popup);
        QTRY_COMPARE_WITH_TIMEOUT(page->value(QStringLiteral("textarea")), text, 10000);
        for (const TestSupport::ReportingPage::Input& input : page->inputs(QStringLiteral("textarea")))
            QCOMPARE(input.type, QStringLiteral("insertText"));
        QCOMPARE(countAfter, countBefore);
        QVERIFY(!users.lost());
        QCOMPARE(Testing::XclipClipboard::read(QStringLiteral("UTF8_STRING")), std::optional(bytes));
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
    // once, with no read-back, and a field of another role is read back no further than Firefox's answer;
    // seven days after the drop the accessible insertion is tried again.
    void firefoxLearnsThatItDropsAccessibleInsertions() {
        QVERIFY(open(Browser::Kind::firefox));
        Testing::ClipboardOwnerProcess owner;
        QVERIFY(owner.own(usersClipboard));
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        const std::unique_ptr<MenuBarAppState> state = session(reader);
        QSignalSpy restored(inserter.get(), &TextInserter::restoreFinished);
        const qsizetype errorsBefore = log->countAt(LogType::error);
        const qsizetype pastedBefore = log->count(QStringLiteral("Insertion route: paste"));

        QVERIFY(page->clear(QStringLiteral("textarea")));
        const QString first = QStringLiteral("the first dictation");
        restored.clear();
        dictate(*state, reader, first);
        theFieldGotThePasteOnce(QStringLiteral("textarea"), first, restored);
        QCOMPARE(log->count(droppedInsertionLine), 1);
        const FieldCapabilityKey key =
            DictationContexts::fieldCapabilityKey(*state->contexts().currentContext());
        QVERIFY(capabilities->dropsAccessibleInsertion(key, QDateTime::currentDateTimeUtc()));

        for (const QString& field : {QStringLiteral("textarea"), QStringLiteral("input")}) {
            QVERIFY(page->clear(field));
            const qsizetype skippedBefore = log->count(skippedInsertionLine);
            const QString text = QStringLiteral("straight to the paste in the ") + field;
            restored.clear();
            dictate(*state, reader, text);
            theFieldGotThePasteOnce(field, text, restored);
            QCOMPARE(log->count(skippedInsertionLine), skippedBefore + 1);
            QCOMPARE(log->count(droppedInsertionLine), 1);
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
        QCOMPARE(log->count(droppedInsertionLine), 1);
        QCOMPARE(log->count(QStringLiteral("Insertion route: paste")), pastedBefore + 4);

        // Six days on the textarea still gets the paste at once; seven days after the drop its accessible
        // insertion is tried again, since Firefox may have changed meanwhile, and the drop is learnt anew.
        for (const int day : {6, 7}) {
            daysAhead = day;
            QVERIFY(page->clear(QStringLiteral("textarea")));
            const qsizetype skippedBefore = log->count(skippedInsertionLine);
            const QString text = QStringLiteral("dictated %1 days later").arg(day);
            restored.clear();
            dictate(*state, reader, text);
            theFieldGotThePasteOnce(QStringLiteral("textarea"), text, restored);
            QCOMPARE(log->count(skippedInsertionLine), skippedBefore + (day < 7 ? 1 : 0));
            QCOMPARE(log->count(droppedInsertionLine), day < 7 ? 1 : 2);
        }
        QVERIFY(capabilities->dropsAccessibleInsertion(key, QDateTime::currentDateTimeUtc().addDays(7)));
        QCOMPARE(log->count(QStringLiteral("Insertion route: paste")), pastedBefore + 6);
        QCOMPARE(log->countAt(LogType::error), errorsBefore);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_BrowserInsertion>(argc, argv, programDisplay);
}

#include "tst_BrowserInsertion.moc"
