#include "BrowserInsertionFixture.h"

#include <QRandomGenerator>

using namespace OrvoKeyboardHelper;
using LogType = TestSupport::CapturingLog::Type;
using namespace OrvoKeyboardHelper::Testing;

namespace {

TestSupport::PrivateXDisplay* programDisplay = nullptr;

// What the insertion logs when Firefox dropped an accessible insertion, and when it goes to the paste at once
// since Firefox drops them.
const QString droppedInsertionLine = QStringLiteral("AX insertion returned success but verification failed");
const QString skippedInsertionLine = QStringLiteral(
    "AX insertion skipped: the application drops accessible insertions into fields of this role");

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
class tst_BrowserInsertion : public QObject, BrowserInsertionFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpParts(programDisplay); }

    void init() { newCapabilities(); }

    void cleanupTestCase() { tearDownParts(); }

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
