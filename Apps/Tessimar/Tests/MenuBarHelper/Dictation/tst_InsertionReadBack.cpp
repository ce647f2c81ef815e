#include "FocusedFieldParts.h"
#include "FocusedFieldSession.h"
#include "FocusedFieldTestCase.h"

#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateDisplayTestMain.h>

#include <QTest>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationInsertion.h>
#include <Platform/X11/PasteboardSnapshotReader.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::DictationContext;
using Level = OrvoKeyboard::AppConfig::ContextLevel;

// The session's insertion against fields that answer as busy applications do: the late field of the
// fields window carries out accessible insertions and caret moves a while after it answered, or reads as
// no caret and no text for a while. The text goes in once, never a second time by a paste; a fallback
// that cannot run in time does not run at all.
class tst_InsertionReadBack : public Testing::FocusedFieldTestCase {
    Q_OBJECT

    // Runs where the session's fallback begins.
    std::function<void()> onFallback;

    const QString note = QStringLiteral("note: ");
    const QString controlV = QStringLiteral("%1 %2").arg(int(Qt::Key_V)).arg(int(Qt::ControlModifier));

    // A dictation of `text` that started in `field`, which holds the note with the caret after it.
    void dictate(const QByteArray& field, const QString& text) {
        QVERIFY(fields->window.send("focus " + field));
        QVERIFY(fields->window.set(field, note));
        QVERIFY(fields->window.send("select " + field + ' ' + QByteArray::number(note.size()) + " 0"));
        const DictationContext start = TestSupport::await(fields->collector->collect(true, Level::off, true));
        session->dictation().start.context = start;
        session->contexts().setCurrentContext(start);
        session->overlayPresenter().setContainer(ContainerPhase::refining);
        fields->window.clearKeys();
        TestSupport::await(session->insertion().performAutoInsert(text));
    }

    // Every key and report the window had from what happened so far (it reads its commands after them).
    void settleWindow() { QVERIFY(fields->window.send("late 0 0 0")); }

    // The caret of the late field at the end of its text: its late moves are over.
    bool lateCaretAtTheEnd() {
        return TestSupport::await(fields->service.run([this] {
            const AccessibleElement element =
                fields->service.focusedElement(fields->service.applicationElement(fields->window.processID()))
                    .element;
            const std::optional<AccessibilityService::Range> range = fields->service.selectedRange(element);
            return range && range->location == fields->window.text("late").size();
        }));
    }

private Q_SLOTS:
    void init() {
        reader = std::make_unique<PasteboardSnapshotReader>();
        DictationInsertion::InsertionParts parts = fields->insertionParts(*reader);
        parts.abortEditTracking = [this] {
            if (onFallback)
                onFallback();
        };
        session = Testing::focusedFieldSession(*fields, std::move(parts));
        onFallback = nullptr;
    }

    void cleanup() {
        session.reset();
        Testing::drainEvents();
        reader.reset();
    }

    void aLateFieldGetsTheTextOnceAndNoPaste_data() {
        QTest::addColumn<QByteArray>("late");
        QTest::addColumn<QString>("logged");
        const QString verified = QStringLiteral("Text inserted via AX (%1 chars, verified)");
        const QString trusted =
            QStringLiteral("AX insertion reported done but could not be read back; trusted "
                           "(%1 chars)");
        QTest::newRow("text and caret 100 ms late") << QByteArray("late 100 100 0") << verified;
        QTest::newRow("text and caret 400 ms late") << QByteArray("late 400 400 0") << verified;
        QTest::newRow("caret 100 ms late") << QByteArray("late 0 100 0") << verified;
        QTest::newRow("caret 400 ms late") << QByteArray("late 0 400 0") << verified;
        // The text shows at once, away from the caret for longer than the reading goes on.
        QTest::newRow("caret 3 s late") << QByteArray("late 0 3000 0") << verified;
        // No caret and no text to read: the insertion the field reported done is trusted.
        QTest::newRow("unreadable for 3 s") << QByteArray("late 0 0 3000") << trusted;
    }

    void aLateFieldGetsTheTextOnceAndNoPaste() {
        QFETCH(QByteArray, late);
        QFETCH(QString, logged);
        const QString text = QStringLiteral("the quick brown fox");
        const qsizetype loggedBefore = log->count(logged.arg(text.size()));
        const qsizetype pastesBefore = log->countContaining(QStringLiteral("Paste insert started"));
        QVERIFY(fields->window.send(late));
        dictate("late", text);
        QTRY_VERIFY_WITH_TIMEOUT(lateCaretAtTheEnd(), 10'000);
        settleWindow();
        QCOMPARE(fields->window.text("late"), note + text);
        for (const QString& change : fields->window.changes("late"))
            QVERIFY2(change.count(text) <= 1, qPrintable(change));
        QVERIFY2(!fields->window.keys().contains(controlV), qPrintable(fields->window.keys().join(u',')));
        QCOMPARE(log->countContaining(QStringLiteral("Paste insert started")), pastesBefore);
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QCOMPARE(log->count(logged.arg(text.size())), loggedBefore + 1);
    }

    // The field shows the text only after the reading gave up, but before the fallback would paste: the
    // fallback looks again and leaves it.
    void aTextThatLandsBeforeTheFallbackIsNotPastedAgain() {
        const QString text = QStringLiteral("jumps over the lazy dog");
        QVERIFY(fields->window.send("late 1500 1500 0"));
        onFallback = [this, text] { QTRY_COMPARE(fields->window.text("late"), note + text); };
        dictate("late", text);
        QTRY_VERIFY_WITH_TIMEOUT(lateCaretAtTheEnd(), 10'000);
        settleWindow();
        QCOMPARE(fields->window.text("late"), note + text);
        QVERIFY(!fields->window.keys().contains(controlV));
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QVERIFY(log->contains(QStringLiteral("AX insertion returned success but verification failed")));
        QVERIFY(log->contains(QStringLiteral("Fallback insertion skipped: text_in_field")));
    }

    // The drawn field takes no text over AT-SPI, and the window stops answering as the fallback is decided
    // on: the fallback is dropped at its deadline, and the text waits on the clipboard with the prompt.
    void aFallbackPastItsDeadlineNeverRuns() {
        const QString text = QStringLiteral("pack my box");
        onFallback = [this] { QVERIFY(fields->window.send("stall 5000")); };
        dictate("custom", text);
        // Once the window answers again: nothing was pasted or typed into it.
        settleWindow();
        QCOMPARE(fields->window.text("custom"), note);
        QVERIFY(!fields->window.keys().contains(controlV));
        QCOMPARE(session->overlayPresenter().overlay().popup,
                 std::optional(PopupContent{PopupContent::ClipboardPrompt{ClipboardRecoveryState::copied}}));
        QCOMPARE(fields->pasteboard.string(), std::optional(text));
        QVERIFY(log->countContaining(QStringLiteral("Fallback insertion dropped: decided")) > 0);
    }
};

// The clipboard, keys and focus are display-wide: the program works on a display of its own.
int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_InsertionReadBack>(argc, argv);
}

#include "tst_InsertionReadBack.moc"
