#pragma once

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

namespace OrvoKeyboardHelper::Testing {

// The user's clipboard of the browser tests: a text of their own.
inline const QList<PasteboardSnapshot::Representation> usersClipboard{
    {QStringLiteral("UTF8_STRING"), QByteArrayLiteral("the user's own"), QStringLiteral("UTF8_STRING")}};

// The parts of the session's insertion on the test's display with a window manager, the browser and the
// page it shows, and the steps of a dictation into it, as the browser tests use them.
class BrowserInsertionFixture {
protected:
    using Browser = TestSupport::BrowserProcess;
    using Level = OrvoKeyboard::AppConfig::ContextLevel;
    using DictationContext = OrvoKeyboard::DictationContext;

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
        prepareTheClipboard(reader);
    }

    // The user's clipboard read ahead as the session reads it while recording.
    void prepareTheClipboard(PasteboardSnapshotReader& reader) {
        QSignalSpy read(&reader, &PasteboardSnapshotReader::readFinished);
        reader.prepare(QStringLiteral("CLIPBOARD"), PasteboardSnapshotReader::stopBudget);
        QVERIFY(read.wait(5000));
    }

    // The session of a dictation that starts after the user clicked into the page's `field`, cleared first,
    // once the helper knows the browser is in front: Chromium, which keeps its tree off, then holds no
    // selection there, as the press finds. Nothing where a step failed.
    std::unique_ptr<MenuBarAppState> sessionAfterAClickInto(const QString& field,
                                                            PasteboardSnapshotReader& reader) {
        const auto failed = [](const char* step) {
            QTest::qFail(step, __FILE__, __LINE__);
            return std::unique_ptr<MenuBarAppState>();
        };
        if (!page->clear(field))
            return failed("the field could not be cleared");
        if (!QTest::qWaitFor(
                [this] { return FrontApplication::shared().processIdentifier() == browser->processID(); },
                10000))
            return failed("the browser did not come to the front");
        const std::optional<QPoint> centre = page->locate(field);
        if (!centre)
            return failed("the field is nowhere on the screen");
        const std::optional<unsigned long> pressedBefore =
            FrontApplication::shared().pointerPressedInFrontAt();
        TestSupport::XTestInput user;
        user.movePointer(*centre);
        user.click(1);
        if (!QTest::qWaitFor(
                [&] { return FrontApplication::shared().pointerPressedInFrontAt() != pressedBefore; }, 10000))
            return failed("the click was not seen");
        reader.setChangeCountSource([this] { return pasteboard->changeCount(); });
        std::unique_ptr<MenuBarAppState> state = session(reader);
        startHere(*state);
        const std::optional<DictationContext> context = state->contexts().currentContext();
        if (!context || !context->holdsNoSelection)
            return failed("the press found that the field may hold a selection");
        return state;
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

    // The parts, on `display` with its window manager started.
    void setUpParts(TestSupport::PrivateXDisplay* display) {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::AccessibilityBus);
        QVERIFY(display && display->startWindowManager());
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

    // A settings suite of its own for the capabilities a test learns.
    void newCapabilities() {
        daysAhead = 0;
        capabilities = std::make_shared<FieldCapabilityCache>(
            CommonSettings::UserDefaults::suite(QStringLiteral("browser-insertion-%1").arg(++suites)));
    }

    void tearDownParts() {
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
};

} // namespace OrvoKeyboardHelper::Testing
