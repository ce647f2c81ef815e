#include "ClipboardOwnerProcess.h"
#include "SessionFixture.h"
#include "TerminalTestPrograms.h"
#include "UnrulyClipboardOwnerProcess.h"

#include <CommonKit/WorkerThread.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/FieldsWindowProcess.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/XTestInput.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <Dictation/DictationInsertion.h>
#include <Platform/Atspi/AtspiAccessibilityService.h>
#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/PasteboardSnapshotReader.h>
#include <Platform/X11/X11ClipboardReader.h>
#include <Platform/X11/X11Connection.h>
#include <Platform/X11/X11Pasteboard.h>
#include <Platform/X11/XTestSyntheticKeyboard.h>
#include <Services/AccessibilityPreparation.h>
#include <Services/ContextCollector.h>
#include <Services/TextInserter.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/keysym.h>
#include <algorithm>
#include <csignal>
#include <utility>
#include <vector>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;
using namespace std::chrono_literals;

namespace {

TestSupport::PrivateXDisplay* programDisplay = nullptr;

} // namespace

Q_DECLARE_METATYPE(QStringList)
Q_DECLARE_METATYPE(QList<OrvoKeyboardHelper::PasteboardSnapshot::Representation>)

// Dictation into terminal emulators of other processes (xterm, which pastes only the primary selection,
// and a VTE terminal) through the session's insertion, on a display of the test's own with a window
// manager: the text arrives once, on one line, never as Ctrl+V; the user's clipboard comes back, and the
// primary selection once the terminal has read the paste.
class tst_TerminalInsertion : public QObject {
    Q_OBJECT

    // Each test's terminal stays open until the parts below are gone: the accessibility library leaks a
    // pending call when an application it knew goes away while it is in use.
    std::vector<std::unique_ptr<Terminal>> terminals;
    std::vector<std::unique_ptr<ShellTerminal>> shells;
    std::vector<std::unique_ptr<PromptTerminal>> prompts;
    std::vector<std::unique_ptr<ToolkitTerminal>> toolkitTerminals;
    // Before the recognizer first reads the desktop's entries.
    TerminalDesktopEntries desktopEntries;
    std::unique_ptr<AtspiAccessibilityService> service;
    std::unique_ptr<AccessibilityPreparation> prepare;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<XTestSyntheticKeyboard> keyboard;
    std::unique_ptr<ContextCollector> collector;
    std::shared_ptr<TestSupport::CapturingLog> log;

    std::unique_ptr<MenuBarAppState> sessionWith(TextInserter& inserter, PasteboardSnapshotReader& reader) {
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.frontmostBundleIdentifier = [] {
            return FrontApplication::shared().bundleIdentifier();
        };
        std::unique_ptr<MenuBarAppState> session = Testing::makeSession(std::move(collaborators));
        DictationInsertion::InsertionParts parts;
        parts.service = service.get();
        parts.inserter = &inserter;
        parts.pasteboard = pasteboard.get();
        parts.snapshotReader = &reader;
        parts.collector = collector.get();
        parts.editDetectionEnabled = [] { return false; };
        session->insertion().setInsertionParts(std::move(parts));
        return session;
    }

    DesktopServices desktopWith(SyntheticKeyboard& keys) {
        return {*service, *prepare, *pasteboard, keys, DesktopServices::frontApplication()};
    }

    // An xterm in front of the user's earlier selection, which another program holds (and the cut buffer
    // too where a selection made in an xterm left it there), and a session that dictates into the xterm.
    struct XtermOverASelection {
        Testing::ClipboardOwnerProcess owner{QStringLiteral("PRIMARY")};
        CutBuffer cutBuffer;
        Terminal* terminal = nullptr;
        std::optional<TextInserter> inserter;
        PasteboardSnapshotReader reader;
        std::unique_ptr<MenuBarAppState> session;
        // The ends of the loans of the primary selection.
        std::optional<QSignalSpy> returned;
        bool ready = false;
        ~XtermOverASelection() { cutBuffer.remove(); }
    };

    void startXterm(XtermOverASelection& scene, const QByteArray& earlier, bool inCutBuffer) {
        QVERIFY(
            scene.owner.own({{QStringLiteral("UTF8_STRING"), earlier, QStringLiteral("UTF8_STRING"), 8}}));
        if (inCutBuffer)
            scene.cutBuffer.set(earlier);
        scene.terminal =
            terminals.emplace_back(std::make_unique<Terminal>(QStringLiteral("xterm"), QStringList())).get();
        QTRY_VERIFY_WITH_TIMEOUT(scene.terminal->isReady(), 30000);
        scene.inserter.emplace(desktopWith(*keyboard));
        scene.session = sessionWith(*scene.inserter, scene.reader);
        scene.returned.emplace(pasteboard.get(), &X11Pasteboard::primarySelectionReturned);
        scene.ready = true;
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
        collector = std::make_unique<ContextCollector>(desktopWith(*keyboard));
        QVERIFY(TestSupport::await(service->run([this] { return service->isTrusted(); })));
    }

    void cleanupTestCase() {
        Testing::drainEvents();
        collector.reset();
        keyboard.reset();
        pasteboard.reset();
        prepare.reset();
        service.reset();
        terminals.clear();
        shells.clear();
        prompts.clear();
        toolkitTerminals.clear();
        TestSupport::CapturingLog::uninstall();
    }

    // When no key reaches the terminal, the text stays on the clipboard and the prompt says so.
    void noRouteLeftGivesTheCopyPrompt() {
        Terminal& terminal =
            *terminals.emplace_back(std::make_unique<Terminal>(QStringLiteral("xterm"), QStringList()));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.isReady(), 30000);
        DeadKeyboard dead;
        TextInserter inserter(desktopWith(dead));
        PasteboardSnapshotReader reader;
        const std::unique_ptr<MenuBarAppState> session = sessionWith(inserter, reader);
        const qsizetype prompts = log->count(QStringLiteral("Insertion route: copy prompt"));
        TestSupport::await(session->insertion().performAutoInsert(QStringLiteral("kept for the user")));
        QCOMPARE(session->overlayPresenter().overlay().popup,
                 std::optional(PopupContent{PopupContent::ClipboardPrompt{ClipboardRecoveryState::copied}}));
        QCOMPARE(log->count(QStringLiteral("Insertion route: copy prompt")), prompts + 1);
        QCOMPARE(pasteboard->string(), std::optional<QString>(QStringLiteral("kept for the user")));
        QVERIFY(terminal.bytes().isEmpty());
    }

    void theDictationArrivesOnce_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("emulation");
        QTest::addColumn<QString>("keys");
        const QStringList xterm;
        const QStringList vte{QStringLiteral("--no-remote")};
        QTest::newRow("xterm takes Shift+Insert with the primary selection")
            << QStringLiteral("xterm") << xterm << false << QStringLiteral("shift+insert");
        QTest::newRow("xterm is typed into under input-method emulation")
            << QStringLiteral("xterm") << xterm << true << QString();
        QTest::newRow("a VTE terminal takes Ctrl+Shift+V")
            << QStringLiteral("lxterminal") << vte << false << QStringLiteral("ctrl+shift+v");
    }

    void theDictationArrivesOnce() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, emulation);
        QFETCH(QString, keys);
        const QList<PasteboardSnapshot::Representation> clipboard{{QStringLiteral("UTF8_STRING"),
                                                                   QByteArrayLiteral("the user's own"),
                                                                   QStringLiteral("UTF8_STRING")}};
        Testing::ClipboardOwnerProcess owner;
        QVERIFY(owner.own(clipboard));
        Terminal& terminal = *terminals.emplace_back(std::make_unique<Terminal>(program, arguments));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.isReady(), 30000);

        TextInserter inserter(desktopWith(*keyboard));
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        const std::unique_ptr<MenuBarAppState> session = sessionWith(inserter, reader);
        session->insertion().setInputMethodEmulationEnabled(emulation);
        const QString text = QStringLiteral("ls -l grüße");
        QSignalSpy read(&reader, &PasteboardSnapshotReader::readFinished);
        reader.prepare(QStringLiteral("CLIPBOARD"), PasteboardSnapshotReader::stopBudget);
        QVERIFY(read.wait(5000));
        QSignalSpy restored(&inserter, &TextInserter::restoreFinished);
        // A terminal offers no accessible text: the fallback is its way in, and no error.
        const QString route = QStringLiteral("Insertion route: ") +
                              (keys.isEmpty() ? QStringLiteral("typing") : QStringLiteral("paste"));
        const qsizetype routes = log->count(route);
        const qsizetype errors = log->countAt(TestSupport::CapturingLog::Type::error);
        TestSupport::await(session->insertion().performAutoInsert(text));
        QCOMPARE(log->count(route), routes + 1);
        QCOMPARE(log->countAt(TestSupport::CapturingLog::Type::error), errors);
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes(), text.toUtf8(), 10000);
        if (keys.isEmpty()) {
            keyboard->restoreKeyboardMap();
        } else {
            QVERIFY(log->contains(QStringLiteral(" keys=") + keys));
            // The user's clipboard is back, the primary selection ours no longer, and nothing came twice.
            QVERIFY(restored.wait(5000));
            QCOMPARE(restored.first().at(1).toBool(), true);
            const X11ClipboardReader::Result after = TestSupport::await(CommonKit::onWorkerThread([] {
                return X11ClipboardReader::read(QStringLiteral("CLIPBOARD"),
                                                X11ClipboardReader::uptime() + 30);
            }));
            QVERIFY2(after.snapshot, qPrintable(X11ClipboardReader::describe(after.failure)));
            QCOMPARE(after.snapshot->items, QList<QList<PasteboardSnapshot::Representation>>{clipboard});
        }
        QCOMPARE(terminal.bytes(), text.toUtf8());
    }

    void noControlCharacterReachesTheTerminal_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("emulation");
        const QString xterm = QStringLiteral("xterm");
        const QString lxterminal = QStringLiteral("lxterminal");
        const QStringList vte{QStringLiteral("--no-remote")};
        QTest::newRow("xterm, pasted") << xterm << QStringList() << false;
        QTest::newRow("xterm, typed under input-method emulation") << xterm << QStringList() << true;
        QTest::newRow("a VTE terminal, pasted") << lxterminal << vte << false;
        QTest::newRow("a VTE terminal, typed under input-method emulation") << lxterminal << vte << true;
    }

    // A refined text can carry text from the screen, escape sequences and control characters with it: the
    // terminal gets the text without them, so that none acts on the terminal or on the program in it.
    void noControlCharacterReachesTheTerminal() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, emulation);
        Terminal& terminal = *terminals.emplace_back(std::make_unique<Terminal>(program, arguments));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.isReady(), 30000);
        TextInserter inserter(desktopWith(*keyboard));
        PasteboardSnapshotReader reader;
        const std::unique_ptr<MenuBarAppState> session = sessionWith(inserter, reader);
        session->insertion().setInputMethodEmulationEnabled(emulation);
        const QString text = QString::fromUtf16(u"echo \x1b[31mred\x03 done\x04\x1a\x0f\x07\x7f\u009b0m ok");
        TestSupport::await(session->insertion().performAutoInsert(text));
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes(), QByteArrayLiteral("echo [31mred done0m ok"), 10000);
        if (emulation)
            keyboard->restoreKeyboardMap();
    }

    // xterm reads its keys through Xlib's own lookup: text typed while the user holds Shift with Caps Lock
    // on arrives as it was given.
    void typingFollowsNoModifierOfTheUser() {
        Terminal& terminal =
            *terminals.emplace_back(std::make_unique<Terminal>(QStringLiteral("xterm"), QStringList()));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.isReady(), 30000);
        TestSupport::XTestInput user;
        user.tap(XK_Caps_Lock);
        user.press(XK_Shift_R);
        const auto letGo = qScopeGuard([&] {
            user.release(XK_Shift_R);
            user.tap(XK_Caps_Lock);
            keyboard->restoreKeyboardMap();
        });
        const QString text = QString::fromUtf16(u"ls -l Grüße ωΩ a_b=c; 42 ?");
        QVERIFY(TestSupport::await(keyboard->typeText(text, 5ms)));
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes(), text.toUtf8(), 10000);
    }

    // A program that holds the primary selection and trickles it out a byte at a time costs the paste's
    // read of it that read's budget, not the dictation: the text goes in.
    void aTricklingPrimarySelectionCostsOnlyItsRead() {
        Testing::UnrulyClipboardOwnerProcess owner({QStringLiteral("PRIMARY"), QStringLiteral("trickle"),
                                                    QStringLiteral("900"), QStringLiteral("40")});
        QVERIFY(owner.waitFor("ready"));
        Terminal& terminal =
            *terminals.emplace_back(std::make_unique<Terminal>(QStringLiteral("xterm"), QStringList()));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.isReady(), 30000);
        TextInserter inserter(desktopWith(*keyboard));
        PasteboardSnapshotReader reader;
        const std::unique_ptr<MenuBarAppState> session = sessionWith(inserter, reader);
        const QString dropped = QStringLiteral("Fallback insertion dropped");
        const QString pasted = QStringLiteral(" keys=shift+insert");
        const qsizetype droppedBefore = log->countContaining(dropped);
        const qsizetype pastedBefore = log->count(pasted);
        const QString text = QStringLiteral("ls trickled");
        TestSupport::await(session->insertion().performAutoInsert(text), std::chrono::minutes(1));
        QCOMPARE(log->countContaining(dropped), droppedBefore);
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QCOMPARE(log->count(pasted), pastedBefore + 1);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes(), text.toUtf8(), 10000);
    }

    void thePrimarySelectionComesBack_data() {
        using Representation = PasteboardSnapshot::Representation;
        QTest::addColumn<QList<Representation>>("selection");
        QTest::addColumn<int>("dictations");
        const QList<Representation> text{
            {QStringLiteral("UTF8_STRING"), QByteArrayLiteral("selected elsewhere"),
             QStringLiteral("UTF8_STRING"), 8},
            {QStringLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("selected elsewhere"),
             QStringLiteral("text/plain;charset=utf-8"), 8}};
        // First: the rows after it leave a selection of ours behind.
        QTest::newRow("no primary selection") << QList<Representation>() << 1;
        QTest::newRow("another program's selected text") << text << 1;
        QTest::newRow("a second dictation after the selection came back") << text << 2;
        QTest::newRow("an image selected in another program")
            << QList<Representation>{{QStringLiteral("image/png"), Testing::pngImage(),
                                      QStringLiteral("image/png"), 8}}
            << 1;
    }

    // xterm pastes the primary selection, which the paste borrows: afterwards it holds the user's selection
    // again, every target with its bytes, or has no owner where the user had none.
    void thePrimarySelectionComesBack() {
        QFETCH(QList<PasteboardSnapshot::Representation>, selection);
        QFETCH(int, dictations);
        std::optional<Testing::ClipboardOwnerProcess> owner;
        if (!selection.isEmpty()) {
            owner.emplace(QStringLiteral("PRIMARY"));
            QVERIFY(owner->own(selection));
        } else {
            QTRY_COMPARE(primarySelection().changeCount, qint64(0));
        }
        Terminal& terminal =
            *terminals.emplace_back(std::make_unique<Terminal>(QStringLiteral("xterm"), QStringList()));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.isReady(), 30000);
        TextInserter inserter(desktopWith(*keyboard));
        PasteboardSnapshotReader reader;
        const std::unique_ptr<MenuBarAppState> session = sessionWith(inserter, reader);
        QByteArray expected;
        for (int dictation = 0; dictation < dictations; ++dictation) {
            const QString text = QStringLiteral("ls %1").arg(dictation);
            QSignalSpy restored(&inserter, &TextInserter::restoreFinished);
            TestSupport::await(session->insertion().performAutoInsert(text));
            expected += text.toUtf8();
            QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes(), expected, 10000);
            QVERIFY(restored.wait(5000));
            const PasteboardSnapshot after = primarySelection();
            if (selection.isEmpty()) {
                QCOMPARE(after.changeCount, qint64(0));
            } else {
                QCOMPARE(after.items, QList<QList<PasteboardSnapshot::Representation>>{selection});
            }
        }
        QVERIFY(log->contains(QStringLiteral(" keys=shift+insert")));
        QCOMPARE(terminal.bytes(), expected);
    }

    void theSelectionComesBackAfterEachRead_data() {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QByteArray>("cutEarlier");
        const QByteArray small = QByteArrayLiteral("cut earlier");
        QTest::newRow("xterm") << QStringLiteral("xterm") << small;
        QTest::newRow("a GTK 3 terminal found by its desktop entry") << QStringLiteral("gtk") << small;
        QTest::newRow("a Qt terminal found by its desktop entry") << QStringLiteral("qt") << small;
        // Larger than the display takes in one request.
        QTest::newRow("xterm, over a cut buffer of 20 MiB")
            << QStringLiteral("xterm") << QByteArray(20 << 20, 'c');
    }

    // The terminal's read is told by its X client, whichever window it reads through: xterm reads with its
    // own window, Qt and GTK through a requestor window of the toolkit's on the root. After each read, in
    // time, the user's selection and cut buffer are back.
    void theSelectionComesBackAfterEachRead() {
        QFETCH(QString, terminal);
        QFETCH(QByteArray, cutEarlier);
        const QList<PasteboardSnapshot::Representation> selection{{QStringLiteral("UTF8_STRING"),
                                                                   QByteArrayLiteral("selected elsewhere"),
                                                                   QStringLiteral("UTF8_STRING"), 8}};
        Testing::ClipboardOwnerProcess owner(QStringLiteral("PRIMARY"));
        QVERIFY(owner.own(selection));
        CutBuffer cutBuffer;
        cutBuffer.set(cutEarlier);
        QVERIFY(cutBuffer.bytes() == cutEarlier);
        const auto clearCutBuffer = qScopeGuard([&cutBuffer] { cutBuffer.remove(); });
        std::function<QString()> shown;
        if (terminal == QLatin1String("xterm")) {
            Terminal& xterm =
                *terminals.emplace_back(std::make_unique<Terminal>(QStringLiteral("xterm"), QStringList()));
            QTRY_VERIFY_WITH_TIMEOUT(xterm.isReady(), 30000);
            shown = [&xterm] { return QString::fromUtf8(xterm.bytes()); };
        } else {
            using Toolkit = TestSupport::FieldsWindowProcess::Toolkit;
            const bool gtk = terminal == QLatin1String("gtk");
            ToolkitTerminal& window = *toolkitTerminals.emplace_back(std::make_unique<ToolkitTerminal>(
                gtk ? Toolkit::gtk : Toolkit::qt, gtk ? gtkTerminalClass : qtTerminalClass));
            QVERIFY(window.start());
            shown = [&window] { return window.text(); };
        }
        TextInserter inserter(desktopWith(*keyboard));
        PasteboardSnapshotReader reader;
        const std::unique_ptr<MenuBarAppState> session = sessionWith(inserter, reader);
        QSignalSpy returned(pasteboard.get(), &X11Pasteboard::primarySelectionReturned);
        QString expected;
        const qsizetype primaryPastes = log->countContaining(QStringLiteral(" keys=shift+insert"));
        for (const QString& text : {QStringLiteral("ls first"), QStringLiteral(" ls second")}) {
            TestSupport::await(session->insertion().performAutoInsert(text));
            expected += text;
            QTRY_COMPARE_WITH_TIMEOUT(shown(), expected, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(returned.size(), expected.count(QStringLiteral("ls")), 10000);
            QVERIFY2(returned.last().first().toBool(), "given up, not given back");
            QCOMPARE(primarySelection().items, QList<QList<PasteboardSnapshot::Representation>>{selection});
            QVERIFY2(cutBuffer.bytes() == cutEarlier, "the cut buffer is not the user's");
        }
        QCOMPARE(log->countContaining(QStringLiteral(" keys=shift+insert")), primaryPastes + 2);
        QVERIFY(!session->overlayPresenter().overlay().popup);
    }

    // With the keyboard focus nowhere (no window manager gives it to a window) the keys reach no program,
    // and no read is the paste's: the helper's own snapshot of the selection does not give the user's
    // selection back under a read that may still come.
    void withTheFocusNowhereNoReadIsThePastes() {
        programDisplay->stopWindowManager();
        const auto restartWindowManager = qScopeGuard([] { QVERIFY(programDisplay->startWindowManager()); });
        const QList<PasteboardSnapshot::Representation> selection{{QStringLiteral("UTF8_STRING"),
                                                                   QByteArrayLiteral("echo OLD-SELECTION\n"),
                                                                   QStringLiteral("UTF8_STRING"), 8}};
        Testing::ClipboardOwnerProcess owner(QStringLiteral("PRIMARY"));
        QVERIFY(owner.own(selection));
        X11Connection focus{QByteArray()};
        XSetInputFocus(focus.display(), None, RevertToNone, CurrentTime);
        XSync(focus.display(), False);
        QSignalSpy returned(pasteboard.get(), &X11Pasteboard::primarySelectionReturned);
        QVERIFY(pasteboard->setPrimarySelectionString(QStringLiteral("ls dictated"),
                                                      PasteboardSnapshot{{selection}, 1}));
        pasteboard->returnPrimarySelectionOnceRead(1000ms);
        // The next paste's snapshot of the selection, read in this program.
        const PasteboardSnapshot read = primarySelection();
        QTRY_COMPARE_WITH_TIMEOUT(returned.size(), 1, 10000);
        // Given up at its bound, not given back for that read.
        QCOMPARE(returned.first().first().toBool(), false);
        QCOMPARE(read.items.value(0).value(0).data, QByteArrayLiteral("ls dictated"));
        QCOMPARE(primarySelection().changeCount, qint64(0));
    }

    void aLateReadNeverGetsTheEarlierSelection_data() {
        QTest::addColumn<int>("stoppedMs");
        QTest::addColumn<int>("dictations");
        QTest::addColumn<bool>("selectedInAnXterm");
        QTest::addColumn<bool>("readByAnotherProgramFirst");
        // Whether xterm reads within the bound: 1 it does, 0 it does not, -1 either (3 s late on a loaded
        // machine).
        QTest::addColumn<int>("readsInTime");
        QTest::newRow("a terminal that reads at once") << 0 << 1 << false << false << 1;
        QTest::newRow("stopped for 0.5 s") << 500 << 1 << false << false << 1;
        QTest::newRow("stopped for 1.5 s") << 1500 << 1 << false << false << 1;
        QTest::newRow("stopped for 3 s") << 3000 << 1 << false << false << -1;
        QTest::newRow("stopped for 6 s") << 6000 << 1 << false << false << 0;
        // xterm keeps what is selected in it in the cut buffer too, and pastes that when no program holds
        // the primary selection.
        QTest::newRow("selected in an xterm, stopped for 1.5 s") << 1500 << 1 << true << false << 1;
        QTest::newRow("selected in an xterm, stopped for 6 s") << 6000 << 1 << true << false << 0;
        // Only the terminal's read counts.
        QTest::newRow("another program reads it first, stopped for 1.5 s") << 1500 << 1 << false << true << 1;
        // Each paste's read gets its own text: the second paste's keys wait until the first one was read,
        // and the user's selection comes back after each.
        QTest::newRow("two dictations while it is stopped for 1.5 s") << 1500 << 2 << true << false << 1;
        // The first read comes too late and gets the second text; the second read gets nothing.
        QTest::newRow("two dictations while it is stopped for 6 s") << 6000 << 2 << true << false << 0;
    }

    // A terminal that reads its paste late (busy, a loaded desktop: xterm stopped right after the release)
    // gets the dictation or nothing, never the selection the user had before, which a Return in it would
    // run. The user's selection comes back where it read in time; where it did not, the prompt offers the
    // dictation, which went in nowhere.
    void aLateReadNeverGetsTheEarlierSelection() {
        QFETCH(int, stoppedMs);
        QFETCH(int, dictations);
        QFETCH(bool, selectedInAnXterm);
        QFETCH(bool, readByAnotherProgramFirst);
        QFETCH(int, readsInTime);
        QVERIFY(std::chrono::milliseconds(stoppedMs) != TextInserter::primarySelectionReadBound);
        const QByteArray earlier = QByteArrayLiteral("echo OLD-SELECTION\n");
        const QList<PasteboardSnapshot::Representation> selection{
            {QStringLiteral("UTF8_STRING"), earlier, QStringLiteral("UTF8_STRING"), 8}};
        XtermOverASelection scene;
        startXterm(scene, earlier, selectedInAnXterm);
        QVERIFY(scene.ready);
        Terminal& terminal = *scene.terminal;
        CutBuffer& cutBuffer = scene.cutBuffer;
        const std::unique_ptr<MenuBarAppState>& session = scene.session;
        QSignalSpy& returned = *scene.returned;

        // Stopped for the time given and until every dictation's keys went out.
        const auto xterm = pid_t(terminal.processId());
        bool stopped = false;
        const auto resume = [xterm, &stopped] {
            if (std::exchange(stopped, false))
                ::kill(xterm, SIGCONT);
        };
        const auto resumeAtTheEnd = qScopeGuard(resume);
        // Resumed while the dictations go on: a paste may wait for the read of the one before.
        QTimer resumeTimer;
        resumeTimer.setSingleShot(true);
        connect(&resumeTimer, &QTimer::timeout, this, resume);
        if (stoppedMs > 0) {
            ::kill(xterm, SIGSTOP);
            stopped = true;
            resumeTimer.start(stoppedMs);
        }
        QStringList texts;
        for (int dictation = 0; dictation < dictations; ++dictation) {
            texts.append(dictation == 0 ? QStringLiteral("ls dictated") : QStringLiteral("ls again"));
            TestSupport::await(session->insertion().performAutoInsert(texts.last()));
        }
        QVERIFY(log->contains(QStringLiteral(" keys=shift+insert")));
        if (readByAnotherProgramFirst) {
            const PasteboardSnapshot read = primarySelection();
            QVERIFY(!read.items.isEmpty());
            QCOMPARE(read.items.first().first().data, texts.last().toUtf8());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!stopped, stoppedMs + 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!returned.isEmpty(), 30000);
        const bool readInTime = returned.first().first().toBool();
        if (readsInTime >= 0)
            QCOMPARE(readInTime, readsInTime == 1);

        // Keys typed after it come after the paste: once each has come, xterm has taken what it pasted.
        // Keys of the keyboard's own map: a key mapped for the time of its press may be read once the map
        // is back.
        for (const char mark : {'q', 'z'}) {
            QVERIFY(TestSupport::await(keyboard->typeText(QString(QLatin1Char(mark)), 5ms)));
            QTRY_VERIFY_WITH_TIMEOUT(terminal.bytes().contains(mark), 10000);
        }
        const auto pasted = [&terminal] {
            return terminal.bytes().replace('q', QByteArray()).replace('z', QByteArray());
        };
        QVERIFY2(!pasted().contains("OLD-SELECTION"), pasted().constData());
        if (readInTime) {
            // Each paste's read got its own dictation.
            QTRY_COMPARE_WITH_TIMEOUT(pasted(), texts.join(QString()).toUtf8(), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(returned.size(), dictations, 10000);
            QCOMPARE(primarySelection().items, QList<QList<PasteboardSnapshot::Representation>>{selection});
            if (selectedInAnXterm)
                QCOMPARE(cutBuffer.bytes(), std::optional(earlier));
            QVERIFY(!session->overlayPresenter().overlay().popup);
            return;
        }
        // The first paste's keys, read late, took the second dictation, which was lent once the first one
        // was given up; the second paste's keys found nothing.
        QTRY_COMPARE_WITH_TIMEOUT(pasted(), dictations > 1 ? texts.last().toUtf8() : QByteArray(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(returned.size(), dictations, 10000);
        QCOMPARE(primarySelection().changeCount, qint64(0));
        QCOMPARE(cutBuffer.bytes(), std::optional<QByteArray>());
        // The first dictation went in nowhere: the prompt offers it, and its copy button copies it.
        QCOMPARE(
            session->overlayPresenter().overlay().popup,
            std::optional(PopupContent{PopupContent::ClipboardPrompt{ClipboardRecoveryState::needsCopy}}));
        session->insertion().copyToClipboardFromOverlay();
        QCOMPARE(pasteboard->string(), std::optional(texts.first()));
    }

    // The user selects in another program while the paste's read is awaited: that selection stays, and the
    // cut buffer, which xterm pastes once no program holds a selection, does not come back under the late
    // read, which gets the new selection. The dictation went in nowhere: the prompt offers it.
    void aSelectionElsewhereDuringTheWaitStays() {
        XtermOverASelection scene;
        startXterm(scene, QByteArrayLiteral("echo OLD-SELECTION\n"), true);
        QVERIFY(scene.ready);
        Terminal& terminal = *scene.terminal;
        CutBuffer& cutBuffer = scene.cutBuffer;
        const std::unique_ptr<MenuBarAppState>& session = scene.session;
        const QSignalSpy& returned = *scene.returned;
        const auto xterm = pid_t(terminal.processId());
        ::kill(xterm, SIGSTOP);
        const auto resume = qScopeGuard([xterm] { ::kill(xterm, SIGCONT); });
        TestSupport::await(session->insertion().performAutoInsert(QStringLiteral("ls dictated")));
        const QList<PasteboardSnapshot::Representation> since{{QStringLiteral("UTF8_STRING"),
                                                               QByteArrayLiteral("selected since"),
                                                               QStringLiteral("UTF8_STRING"), 8}};
        Testing::ClipboardOwnerProcess elsewhere(QStringLiteral("PRIMARY"));
        QVERIFY(elsewhere.own(since));
        QTRY_COMPARE_WITH_TIMEOUT(returned.size(), 1, 10000);
        QCOMPARE(returned.first().first().toBool(), false);
        QCOMPARE(cutBuffer.bytes(), std::optional<QByteArray>());
        ::kill(xterm, SIGCONT);
        // Once a key typed after the paste has come, xterm has taken what it pasted.
        QVERIFY(TestSupport::await(keyboard->typeText(QStringLiteral("q"), 5ms)));
        QTRY_VERIFY_WITH_TIMEOUT(terminal.bytes().contains('q'), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.bytes().replace('q', QByteArray()),
                                  QByteArrayLiteral("selected since"), 10000);
        QCOMPARE(primarySelection().items, QList<QList<PasteboardSnapshot::Representation>>{since});
        QCOMPARE(cutBuffer.bytes(), std::optional<QByteArray>());
        QCOMPARE(
            session->overlayPresenter().overlay().popup,
            std::optional(PopupContent{PopupContent::ClipboardPrompt{ClipboardRecoveryState::needsCopy}}));
    }

    // A terminal that a paste was given up for, unread, is closed; the display hands its client number to
    // the next program that connects, here another xterm. That one never had the old keys: after its read,
    // the user's selection and cut buffer come back.
    void aClosedTerminalsUnreadPasteIsNotTheNextOnes() {
        const QByteArray earlier = QByteArrayLiteral("echo OLD-SELECTION\n");
        const QList<PasteboardSnapshot::Representation> selection{
            {QStringLiteral("UTF8_STRING"), earlier, QStringLiteral("UTF8_STRING"), 8}};
        XtermOverASelection scene;
        startXterm(scene, earlier, true);
        QVERIFY(scene.ready);
        const QSignalSpy& returned = *scene.returned;
        X11Connection probe{QByteArray()};
        const unsigned long closedClient = focusedClient(probe);
        QVERIFY(closedClient != 0);
        const auto closed = pid_t(scene.terminal->processId());
        ::kill(closed, SIGSTOP);
        TestSupport::await(scene.session->insertion().performAutoInsert(QStringLiteral("ls dictated")));
        QTRY_COMPARE_WITH_TIMEOUT(returned.size(), 1, 10000);
        QCOMPARE(returned.first().first().toBool(), false);
        ::kill(closed, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!hasClient(probe, closedClient), 10000);

        // Every lower free number taken, so that the next program to connect gets the closed one's.
        std::vector<std::unique_ptr<X11Connection>> lower;
        for (int opened = 0; opened < 256; ++opened) {
            auto connection = std::make_unique<X11Connection>(QByteArray());
            QVERIFY(connection->isOpen());
            Display* display = connection->display();
            const Window window =
                XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
            XSync(display, False);
            if (clientOf(probe, window) == closedClient)
                break;
            lower.push_back(std::move(connection));
        }
        Terminal& next =
            *terminals.emplace_back(std::make_unique<Terminal>(QStringLiteral("xterm"), QStringList()));
        QTRY_VERIFY_WITH_TIMEOUT(next.isReady(), 30000);
        QCOMPARE(focusedClient(probe), closedClient);

        QVERIFY(scene.owner.own(selection));
        scene.cutBuffer.set(earlier);
        TestSupport::await(scene.session->insertion().performAutoInsert(QStringLiteral("ls again")));
        QTRY_COMPARE_WITH_TIMEOUT(next.bytes(), QByteArrayLiteral("ls again"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(returned.size(), 2, 10000);
        QVERIFY2(returned.last().first().toBool(), "given up, not given back");
        QCOMPARE(primarySelection().items, QList<QList<PasteboardSnapshot::Representation>>{selection});
        QCOMPARE(scene.cutBuffer.bytes(), std::optional(earlier));
    }

    void aDictatedListStaysOnThePromptLine_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("shell");
        QTest::addColumn<bool>("emulation");
        QTest::addColumn<QString>("text");
        const QString xterm = QStringLiteral("xterm");
        const QString lxterminal = QStringLiteral("lxterminal");
        const QStringList vte{QStringLiteral("--no-remote")};
        const QString dash = QStringLiteral("dash");
        const QString bash = QStringLiteral("bash");
        const QString list = QStringLiteral("touch first\ntouch second");
        QTest::newRow("dash in xterm") << xterm << QStringList() << dash << false << list;
        QTest::newRow("bash in xterm") << xterm << QStringList() << bash << false << list;
        QTest::newRow("dash in lxterminal") << lxterminal << vte << dash << false << list;
        QTest::newRow("bash in lxterminal") << lxterminal << vte << bash << false << list;
        QTest::newRow("dash in xterm, typed under input-method emulation")
            << xterm << QStringList() << dash << true << list;
        QTest::newRow("bash in lxterminal, a blank line between and a line break after")
            << lxterminal << vte << bash << false << QStringLiteral("touch first\r\n\r\ntouch second\n");
    }

    // A refined text may break lines the user did not speak (a list): in a terminal each would run what
    // stands before it (in dash, or any program that does not bracket pastes), or all would run at the
    // user's Return as commands of their own. The text goes in as one line, and runs as one command when
    // the user presses Return.
    void aDictatedListStaysOnThePromptLine() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, shell);
        QFETCH(bool, emulation);
        QFETCH(QString, text);
        auto terminal = std::make_unique<PromptTerminal>(program, arguments, shell);
        QTRY_VERIFY_WITH_TIMEOUT(terminal->isReady(), 30000);
        TextInserter inserter(desktopWith(*keyboard));
        PasteboardSnapshotReader reader;
        const std::unique_ptr<MenuBarAppState> session = sessionWith(inserter, reader);
        session->insertion().setInputMethodEmulationEnabled(emulation);
        TestSupport::await(session->insertion().performAutoInsert(text));
        QVERIFY(!session->overlayPresenter().overlay().popup);
        if (emulation) {
            QVERIFY(log->contains(QStringLiteral("Insertion route: typing")));
            keyboard->restoreKeyboardMap();
        }
        // The user goes on once the text is in, and presses Return.
        QTRY_VERIFY_WITH_TIMEOUT(terminal->sent().contains("touch second"), 10000);
        QVERIFY(TestSupport::await(keyboard->typeText(QStringLiteral(" again\n"), 5ms)));
        keyboard->restoreKeyboardMap();
        QTRY_VERIFY_WITH_TIMEOUT(terminal->made().contains(QStringLiteral("again")), 10000);
        QCOMPARE(terminal->made(), (QStringList{QStringLiteral("again"), QStringLiteral("first"),
                                                QStringLiteral("second"), QStringLiteral("touch")}));
        prompts.push_back(std::move(terminal));
    }

    void aDictatedCommandIsNotRun_data() {
        QTest::addColumn<bool>("emulation");
        QTest::addColumn<QString>("text");
        QTest::newRow("pasted") << false << QStringLiteral("echo done\n");
        QTest::newRow("typed under input-method emulation") << true << QStringLiteral("echo done\n");
        QTest::newRow("with a blank and a carriage return after it")
            << false << QStringLiteral("echo done \r\n");
    }

    // A text that ends in a line break goes to the terminal without it: the command waits on the prompt
    // line, and the user's own Return runs it with what they typed after it.
    void aDictatedCommandIsNotRun() {
        QFETCH(bool, emulation);
        QFETCH(QString, text);
        std::unique_ptr<ShellTerminal> shell = std::make_unique<ShellTerminal>();
        QTRY_VERIFY_WITH_TIMEOUT(shell->isReady(), 30000);
        TextInserter inserter(desktopWith(*keyboard));
        PasteboardSnapshotReader reader;
        const std::unique_ptr<MenuBarAppState> session = sessionWith(inserter, reader);
        session->insertion().setInputMethodEmulationEnabled(emulation);
        QSignalSpy restored(&inserter, &TextInserter::restoreFinished);
        TestSupport::await(session->insertion().performAutoInsert(text));
        QVERIFY(!session->overlayPresenter().overlay().popup);
        if (emulation) {
            QVERIFY(log->contains(QStringLiteral("Typing completed (9 chars)")));
            keyboard->restoreKeyboardMap();
        } else {
            // The terminal has taken the paste by the time the clipboard goes back.
            QVERIFY(restored.wait(5000));
        }
        QVERIFY(TestSupport::await(keyboard->typeText(QStringLiteral(" again\n"), 5ms)));
        keyboard->restoreKeyboardMap();
        QTRY_VERIFY_WITH_TIMEOUT(!shell->commandsRun().isEmpty(), 10000);
        QCOMPARE(shell->commandsRun(), QStringList{QStringLiteral("echo done again")});
        shells.push_back(std::move(shell));
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_TerminalInsertion>(argc, argv, programDisplay);
}

#include "tst_TerminalInsertion.moc"
