#include "BrowserInsertionFixture.h"

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;

namespace {

TestSupport::PrivateXDisplay* programDisplay = nullptr;

} // namespace

// Dictation into Chromium as users start it, which keeps its accessibility tree off and tells nothing of its
// fields, on a display of the test's own with a window manager: what the press learns of the field, and
// what the insertion then need not ask.
class tst_ChromiumTreeOff : public QObject, BrowserInsertionFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpParts(programDisplay); }

    void init() { newCapabilities(); }

    void cleanupTestCase() { tearDownParts(); }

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
        PasteboardSnapshotReader reader;
        const std::unique_ptr<MenuBarAppState> state = sessionAfterAClickInto(field, reader);
        QVERIFY(state);
        prepareTheClipboard(reader);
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
        PasteboardSnapshotReader reader;
        const std::unique_ptr<MenuBarAppState> state = sessionAfterAClickInto(field, reader);
        QVERIFY(state);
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
        prepareTheClipboard(reader);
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
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_ChromiumTreeOff>(argc, argv, programDisplay);
}

#include "tst_ChromiumTreeOff.moc"
