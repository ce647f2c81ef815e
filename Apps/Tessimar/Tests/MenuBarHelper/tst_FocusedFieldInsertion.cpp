#include "ClipboardOwnerProcess.h"
#include "FocusedFieldParts.h"

#include <CommonKit/WorkerThread.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateDisplayTestMain.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <Platform/X11/PasteboardSnapshotReader.h>
#include <Platform/X11/X11ClipboardReader.h>
#include <Platform/X11/X11Connection.h>
#include <Services/FieldCapabilityProbe.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <atomic>

using namespace OrvoKeyboardHelper;
using Level = OrvoKeyboard::AppConfig::ContextLevel;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

template <typename T>
T wait(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// The clipboard read off this thread, which must stay free to answer when the clipboard is ours. A
// sanitized owner on a loaded machine can take long; the deadline here only bounds a hang, the
// production budget is tested with the snapshot reader.
X11ClipboardReader::Result readClipboardResult(double seconds) {
    return wait(CommonKit::onWorkerThread([seconds] {
        return X11ClipboardReader::read(QStringLiteral("CLIPBOARD"), X11ClipboardReader::uptime() + seconds);
    }));
}

// A read that should succeed; a failure names its reason beside the failed check.
std::optional<PasteboardSnapshot> readClipboard(double seconds = 30) {
    X11ClipboardReader::Result result = readClipboardResult(seconds);
    if (!result.snapshot)
        qWarning("clipboard read failed: %s", qPrintable(X11ClipboardReader::describe(result.failure)));
    return std::move(result.snapshot);
}

} // namespace

// Context collection and insertion against a Qt window of another process over AT-SPI, the X11
// clipboard and XTest, on the test program's own display.
class tst_FocusedFieldInsertion : public QObject {
    Q_OBJECT

    std::unique_ptr<Testing::FocusedFieldParts> fields;

private Q_SLOTS:
    void initTestCase() {
        fields = std::make_unique<Testing::FocusedFieldParts>();
        QVERIFY2(fields->waitUntilReady(), "the fields window, the keyboard or accessibility is not there");
    }

    void cleanupTestCase() { fields.reset(); }

    void contextAroundTheCaret() {
        const QString emoji = QString::fromUtf16(u"\U0001F600");
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QStringLiteral("ab") + emoji + QStringLiteral("cd")));
        QVERIFY(fields->window.send("select single 4 0"));
        const OrvoKeyboard::DictationContext context =
            wait(fields->collector->collect(true, Level::cursor, true));
        QCOMPARE(context.bundleId, fields->frontBundle);
        QVERIFY(context.inputContext);
        QCOMPARE(context.inputContext->elementRole, std::optional<QString>(QStringLiteral("AXTextField")));
        QVERIFY(context.inputContext->isEditable);
        QCOMPARE(context.inputContext->cursorPosition.value_or(-1), 4);
        QCOMPARE(context.inputContext->textBeforeCursor,
                 std::optional<QString>(QStringLiteral("ab") + emoji));
        QCOMPARE(context.inputContext->textAfterCursor, std::optional<QString>(QStringLiteral("cd")));
        QVERIFY(!context.inputContext->effectiveSelectedText());
        QCOMPARE(context.windowTitle, std::optional<QString>(QStringLiteral("Fields")));
        QVERIFY(!context.browserContext);
    }

    // The selection in UTF-16 units, also after and across a character beyond the Basic Multilingual
    // Plane.
    void selectionAndSurroundingText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("select");
        QTest::addColumn<QString>("selected");
        const QString emoji = QString::fromUtf16(u"\U0001F600");
        QTest::newRow("plain") << QStringLiteral("first line\nsecond line") << QByteArray("select multi 6 4")
                               << QStringLiteral("line");
        QTest::newRow("after an emoji") << QStringLiteral("first ") + emoji + QStringLiteral(" line\nsecond")
                                        << QByteArray("select multi 9 4") << QStringLiteral("line");
        QTest::newRow("across an emoji") << QStringLiteral("first ") + emoji + QStringLiteral(" line\nsecond")
                                         << QByteArray("select multi 6 7") << emoji + QStringLiteral(" line");
    }

    void selectionAndSurroundingText() {
        QFETCH(QString, text);
        QFETCH(QByteArray, select);
        QFETCH(QString, selected);
        QVERIFY(fields->window.send("focus multi"));
        QVERIFY(fields->window.set("multi", text));
        QVERIFY(fields->window.send(select));
        // Each walk of the window has half a second: on a loaded machine one can end before it reaches
        // the text around the field, so the window is read again until a walk reads it whole.
        const auto readWhole = [](const OrvoKeyboard::DictationContext& read) {
            return read.inputContext &&
                   read.inputContext->surroundingBefore.value_or(QString()).contains(
                       QLatin1String("above")) &&
                   read.inputContext->surroundingAfter.value_or(QString()).contains(QLatin1String("below")) &&
                   read.visibleScreenText.value_or(QString()).contains(
                       QLatin1String("Text above the fields"));
        };
        OrvoKeyboard::DictationContext context;
        for (int attempt = 0; attempt < 5 && !readWhole(context); ++attempt)
            context = wait(fields->collector->collect(true, Level::fullWindow, true));
        QVERIFY(context.inputContext);
        QCOMPARE(context.inputContext->elementRole, std::optional<QString>(QStringLiteral("AXTextArea")));
        QCOMPARE(context.inputContext->selectedText, std::optional<QString>(selected));
        QCOMPARE(context.inputContext->selectedRangeLength, std::optional<qint64>(selected.size()));
        QVERIFY(context.inputContext->surroundingBefore.value_or(QString()).contains(QLatin1String("above")));
        QVERIFY(context.inputContext->surroundingAfter.value_or(QString()).contains(QLatin1String("below")));
        QVERIFY(
            context.visibleScreenText.value_or(QString()).contains(QLatin1String("Text above the fields")));
    }

    // A selection read from the field's text and range is whole characters or none: a range that starts
    // or ends inside a character (here between an "e" and its combining accent) yields no selection, and
    // then the copy runs when it may.
    void aSelectionInsideACharacterIsNotCut_data() {
        QTest::addColumn<QByteArray>("select");
        QTest::addColumn<bool>("copyAllowed");
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<qint64>("rangeLength");
        const QString cafe = QStringLiteral("cafe") + QChar(0x0301);
        QTest::newRow("whole characters")
            << QByteArray("select single 0 5") << false << std::optional(cafe) << qint64(5);
        QTest::newRow("ending inside a character")
            << QByteArray("select single 0 4") << false << std::optional<QString>() << qint64(4);
        QTest::newRow("starting inside a character")
            << QByteArray("select single 4 3") << false << std::optional<QString>() << qint64(3);
        QTest::newRow("ending inside a character, the copy may run")
            << QByteArray("select single 0 4") << true << std::optional<QString>() << qint64(4);
    }
    void aSelectionInsideACharacterIsNotCut() {
        QFETCH(QByteArray, select);
        QFETCH(bool, copyAllowed);
        QFETCH(std::optional<QString>, selected);
        QFETCH(qint64, rangeLength);
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QStringLiteral("cafe") + QChar(0x0301) + QStringLiteral(" ok")));
        QVERIFY(fields->window.send(select));
        fields->window.clearKeys();
        const auto log = TestSupport::CapturingLog::install();
        const OrvoKeyboard::DictationContext context =
            wait(fields->collector->collect(!copyAllowed, Level::cursor, true));
        TestSupport::CapturingLog::uninstall();
        QVERIFY(context.inputContext);
        QCOMPARE(context.inputContext->selectedRangeLength, std::optional(rangeLength));
        const QString copy = QStringLiteral("%1 %2").arg(int(Qt::Key_C)).arg(int(Qt::ControlModifier));
        if (!copyAllowed) {
            QCOMPARE(context.inputContext->selectedText, selected);
            QVERIFY(!fields->window.keys().contains(copy));
            return;
        }
        // The field's own copy then says what is selected.
        QTRY_VERIFY(fields->window.keys().contains(copy));
        QCOMPARE(log->countContaining(QStringLiteral("Got selected text via clipboard fallback")), 1);
    }

    void passwordFieldYieldsNothing() {
        QVERIFY(fields->window.send("focus password"));
        QVERIFY(fields->window.set("password", QStringLiteral("hunter2")));
        QVERIFY(fields->window.send("select password 2 3"));
        for (const Level level : {Level::off, Level::cursor, Level::fullWindow}) {
            const OrvoKeyboard::DictationContext context =
                wait(fields->collector->collect(true, level, true));
            QVERIFY(context.inputContext);
            QVERIFY(!context.inputContext->selectedText && !context.inputContext->textBeforeCursor &&
                    !context.inputContext->textAfterCursor && !context.inputContext->cursorPosition);
            QVERIFY(!context.visibleScreenText.value_or(QString()).contains(QLatin1String("hunter2")));
        }
    }

    // An application that holds every accessibility answer costs a collection the time of one call, at
    // every level: the collection ends before the window lets go of the first request it held (it holds
    // each for twice a call's time-out), and the context keeps the application without its field.
    void aStalledApplicationCostsOneCall_data() {
        QTest::addColumn<Level>("level");
        QTest::addRow("the start's fast collection, at off") << Level::off;
        QTest::addRow("the key press's prefetch, at cursor") << Level::cursor;
        QTest::addRow("the enrichment, at the full window") << Level::fullWindow;
    }
    void aStalledApplicationCostsOneCall() {
        QFETCH(Level, level);
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QStringLiteral("held text")));
        const int heldBefore = fields->window.heldRequests();
        const int releasedBefore = fields->window.releasedRequests();
        QVERIFY(fields->window.send("stall-answers 3000"));
        const auto answerAgain = qScopeGuard([this] { fields->window.send("stall-answers 0"); });

        const auto log = TestSupport::CapturingLog::install();
        const OrvoKeyboard::DictationContext context = wait(fields->collector->collect(true, level, true));
        TestSupport::CapturingLog::uninstall();
        // Above the fast collection, which reads no window, the window did not answer in time either.
        QCOMPARE(log->countContaining(QStringLiteral("AX timeout getting focused window")),
                 level == Level::off ? 0 : 1);
        QVERIFY(fields->window.heldRequests() > heldBefore);
        QCOMPARE(fields->window.releasedRequests(), releasedBefore);
        QCOMPARE(context.bundleId, fields->frontBundle);
        QVERIFY(!context.inputContext || !context.inputContext->textBeforeCursor);
        QVERIFY(!context.windowTitle && !context.visibleScreenText);

        // Answering again once every hold has ended: none is left for the next.
        QVERIFY(fields->window.send("stall-answers 0"));
        QVERIFY(QTest::qWaitFor(
            [this] { return fields->window.releasedRequests() == fields->window.heldRequests(); }, 60000));
        QVERIFY(QTest::qWaitFor(
            [this] {
                return wait(fields->collector->collect(true, Level::off, true)).inputContext.has_value();
            },
            60000));
    }

    // The focused window's read tells an application that does not answer in time from a window found.
    void theFocusedWindowSaysWhenItDoesNotAnswer() {
        QVERIFY(fields->window.send("focus single"));
        using Failure = AccessibilityService::Failure;
        const auto readWindow = [this] {
            return wait(fields->service.run([this] {
                fields->service.setMessagingTimeout(std::chrono::milliseconds(500));
                const AccessibilityService::FocusedElement window = fields->service.focusedWindow(
                    fields->service.applicationElement(fields->window.processID()));
                fields->service.setMessagingTimeout(std::chrono::milliseconds(1500));
                return std::pair(bool(window.element), window.failure);
            }));
        };
        QCOMPARE(readWindow(), std::pair(true, Failure::none));
        QVERIFY(fields->window.send("stall-answers 3000"));
        const auto answerAgain = qScopeGuard([this] { fields->window.send("stall-answers 0"); });
        QCOMPARE(readWindow(), std::pair(false, Failure::cannotComplete));
        QVERIFY(fields->window.send("stall-answers 0"));
        QVERIFY(QTest::qWaitFor(
            [this] { return fields->window.releasedRequests() == fields->window.heldRequests(); }, 60000));
    }

    void accessibilityInsertion() {
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QStringLiteral("hello world")));
        QVERIFY(fields->window.send("select single 5 0"));
        // Characters beyond ASCII take more bytes than UTF-16 units: exactly the text arrives.
        const AccessibleElement element =
            wait(fields->inserter->insertTextViaAXReturningElement(QStringLiteral(" thére")));
        QVERIFY(element);
        QTRY_COMPARE(fields->window.text("single"), QStringLiteral("hello thére world"));
        // The caret sits after the text: a second insertion follows it.
        QVERIFY(wait(fields->inserter->insertTextViaAXReturningElement(QString::fromUtf16(u"\U0001F600!"))));
        QTRY_COMPARE(fields->window.text("single"), QString::fromUtf16(u"hello thére\U0001F600! world"));
        // Replacing a selection.
        QVERIFY(fields->window.send("select single 0 5"));
        QVERIFY(wait(fields->inserter->insertTextViaAXReturningElement(QStringLiteral("HELLO"))));
        QTRY_COMPARE(fields->window.text("single"), QString::fromUtf16(u"HELLO thére\U0001F600! world"));
        const CapabilityObservation observation = wait(fields->service.run([this, element] {
            return FieldCapabilityProbe::observe(fields->service, element,
                                                 QString::fromUtf16(u"a\U0001F600"));
        }));
        QVERIFY(observation.axValueReadable);
        // UTF-16 lengths: the emoji counts 2.
        QCOMPARE(observation.axValueLength, std::optional<qint64>(20));
        QCOMPARE(observation.axNumberOfCharacters, std::optional<qint64>(20));
    }

    // The field found focused last time is asked first: it serves only while it keeps the focus.
    void insertionFollowsTheFocus() {
        QVERIFY(fields->window.set("single", QString()));
        QVERIFY(fields->window.set("multi", QString()));
        const auto insert = [this](const QString& text) {
            return bool(wait(fields->inserter->insertTextViaAXReturningElement(text)));
        };
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(insert(QStringLiteral("one")));
        QTRY_COMPARE(fields->window.text("single"), QStringLiteral("one"));
        QVERIFY(fields->window.send("focus multi"));
        QVERIFY(insert(QStringLiteral("two")));
        QTRY_COMPARE(fields->window.text("multi"), QStringLiteral("two"));
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(insert(QStringLiteral(" three")));
        QTRY_COMPARE(fields->window.text("single"), QStringLiteral("one three"));
        QCOMPARE(fields->window.text("multi"), QStringLiteral("two"));
    }

    void pasteGivesTheClipboardBack() {
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QString()));
        QVERIFY(fields->window.send(
            "own text%2Fplain=user;text%2Fhtml=%3Cb%3Euser%3C%2Fb%3E;application%2Fx-orvo-test=raw"));
        QTRY_VERIFY(!fields->pasteboard.ownsContents() && fields->pasteboard.changeCount() != 0);
        const std::optional<PasteboardSnapshot> snapshot = readClipboard();
        QVERIFY(snapshot);
        QCOMPARE(snapshot->changeCount, fields->pasteboard.changeCount());
        QCOMPARE(snapshot->items.size(), 1);
        QSignalSpy restored(fields->inserter.get(), &TextInserter::restoreFinished);
        QVERIFY(wait(fields->inserter->insertText(QStringLiteral("pasted"), snapshot)));
        // Marked secret for clipboard managers while it is ours.
        const std::optional<PasteboardSnapshot> pasted = readClipboard();
        QVERIFY(pasted && !pasted->items.isEmpty());
        QVERIFY(pasted->items.first().contains(PasteboardSnapshot::Representation{
            QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"),
            QStringLiteral("x-kde-passwordManagerHint"), 8}));
        QTRY_COMPARE(fields->window.text("single"), QStringLiteral("pasted"));
        QVERIFY(restored.wait(5000));
        QCOMPARE(restored.at(0).at(1).toBool(), true);
        // The clipboard is ours again, target for target as it was.
        const std::optional<PasteboardSnapshot> after = readClipboard();
        QVERIFY(after);
        QCOMPARE(after->items, snapshot->items);
    }

    // Another program's clipboard with targets no MIME type names, non-ASCII text under UTF8_STRING
    // alone, TEXT handed over as STRING, and an image too large for one transfer: read whole, held by the
    // helper, it answers every target with the same bytes and types, and a Qt program pastes its text.
    void aForeignClipboardComesBackExactly() {
        Testing::ClipboardOwnerProcess owner;
        QByteArray large(3 * 256 * 1024 + 17, Qt::Uninitialized);
        for (char& byte : large)
            byte = char(QRandomGenerator::global()->bounded(256));
        const QList<PasteboardSnapshot::Representation> offered{
            {QStringLiteral("UTF8_STRING"), QStringLiteral("grüße, 日本").toUtf8(),
             QStringLiteral("UTF8_STRING")},
            {QStringLiteral("TEXT"),
             QByteArray("gr\xfc\xdf"
                        "e"),
             QStringLiteral("STRING")},
            {QStringLiteral("image/png"), Testing::pngImage(), QStringLiteral("image/png")},
            {QStringLiteral("application/x-orvo-large"), large, QStringLiteral("application/x-orvo-large")}};
        QVERIFY(owner.own(offered));
        QTRY_VERIFY(!fields->pasteboard.ownsContents() && fields->pasteboard.changeCount() != 0);
        const std::optional<PasteboardSnapshot> snapshot = readClipboard();
        QVERIFY(snapshot);
        QCOMPARE(snapshot->changeCount, fields->pasteboard.changeCount());
        QCOMPARE(snapshot->items, QList<QList<PasteboardSnapshot::Representation>>{offered});

        QVERIFY(fields->pasteboard.writeItems(*snapshot));
        QTRY_VERIFY(owner.lost());
        QVERIFY(fields->pasteboard.ownsContents());
        QCOMPARE(fields->pasteboard.string(), std::optional<QString>(QStringLiteral("grüße, 日本")));
        const std::optional<PasteboardSnapshot> after = readClipboard();
        QVERIFY(after);
        QCOMPARE(after->items, snapshot->items);
        QCOMPARE(after->changeCount, fields->pasteboard.changeCount());

        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QString()));
        QVERIFY(
            wait(fields->keyboard.sendChord(Qt::ControlModifier, Qt::Key_V, std::chrono::milliseconds(10))));
        QTRY_COMPARE(fields->window.text("single"), QStringLiteral("grüße, 日本"));
    }

    // The watcher reads the owner's time on its own connection: the notice that named that owner stays
    // queued for it, and counts the same.
    void readingTheOwnersTimeKeepsTheWatchersNotices() {
        X11Connection watcher{QByteArray()};
        QVERIFY(watcher.isOpen());
        Display* display = watcher.display();
        int fixesEvent = 0, fixesError = 0;
        QVERIFY(XFixesQueryExtension(display, &fixesEvent, &fixesError));
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), clipboard,
                                   XFixesSetSelectionOwnerNotifyMask);
        XSync(display, False);
        Testing::ClipboardOwnerProcess owner;
        QVERIFY(
            owner.own({{QStringLiteral("text/plain"), QByteArray("noticed"), QStringLiteral("text/plain")}}));

        const std::optional<qint64> count = X11ClipboardReader::changeCount(
            display, QStringLiteral("CLIPBOARD"), X11ClipboardReader::uptime() + 30);
        QVERIFY(count && *count != 0);
        XEvent event;
        QVERIFY(XCheckTypedEvent(display, fixesEvent + XFixesSelectionNotify, &event));
        const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        QCOMPARE(X11ClipboardReader::changeCount(notice.owner, notice.selection_timestamp), *count);
    }

    // The stop's read runs in this process with the stop's budget, on the reader's own thread.
    void theSnapshotIsReadyWithinTheStopBudget() {
        QVERIFY(fields->window.send("own text%2Fplain=kept;image%2Fpng=" +
                                    QUrl::toPercentEncoding(Testing::pngImage())));
        QTRY_VERIFY(!fields->pasteboard.ownsContents());
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return fields->pasteboard.changeCount(); });
        QSignalSpy finished(&reader, &PasteboardSnapshotReader::readFinished);
        reader.prepare(QStringLiteral("CLIPBOARD"), 0.25);
        QVERIFY(finished.wait(5000));
        QVERIFY(reader.hasReadySnapshot());
        const std::optional<PasteboardSnapshot> snapshot =
            reader.takeReadySnapshot(fields->pasteboard.changeCount());
        QVERIFY(snapshot);
        QStringList types;
        for (const PasteboardSnapshot::Representation& representation : snapshot->items.value(0))
            types.append(representation.type);
        QVERIFY2(types.contains(QStringLiteral("text/plain")) && types.contains(QStringLiteral("image/png")),
                 qPrintable(types.join(u',')));
    }

    // The reader's requests: a second prepare while a read runs drops the first's result and starts no
    // read; a read that ends after its deadline keeps nothing; a clipboard that changed during the read, or
    // before the take, gives no snapshot; a take while a read runs drops what that read brings.
    void snapshotRequests_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("taken");
        QTest::newRow("undisturbed") << "undisturbed" << true;
        QTest::newRow("a second prepare while reading") << "second prepare" << false;
        QTest::newRow("a read past its deadline") << "late" << false;
        QTest::newRow("the clipboard changed during the read") << "changed during the read" << false;
        QTest::newRow("the clipboard changed before the take") << "changed before the take" << false;
        QTest::newRow("taken while reading") << "taken while reading" << false;
    }
    void snapshotRequests() {
        QFETCH(QString, situation);
        QFETCH(bool, taken);
        QVERIFY(fields->window.send("own text%2Fplain=kept"));
        QTRY_VERIFY(!fields->pasteboard.ownsContents());
        PasteboardSnapshotReader reader;
        reader.setChangeCountSource([this] { return fields->pasteboard.changeCount(); });
        QSignalSpy finished(&reader, &PasteboardSnapshotReader::readFinished);
        // Reads wait for the test before they read the clipboard.
        auto gate = std::make_shared<QSemaphore>();
        auto reads = std::make_shared<std::atomic<int>>(0);
        const PasteboardSnapshotReader::ReadFunction gated = [gate, reads](const QString& name,
                                                                           double deadline) {
            ++*reads;
            gate->acquire();
            return PasteboardSnapshotReader::displayRead()(name, deadline);
        };
        const auto changeTheClipboard = [this] {
            const qint64 before = fields->pasteboard.changeCount();
            return fields->window.send("own text%2Fplain=theirs") &&
                   QTest::qWaitFor([&] { return fields->pasteboard.changeCount() != before; }, 10000);
        };

        if (situation == QLatin1String("late")) {
            reader.prepare(QStringLiteral("CLIPBOARD"), 0.05, [](const QString& name, double deadline) {
                while (X11ClipboardReader::uptime() <= deadline)
                    QThread::msleep(5);
                return PasteboardSnapshotReader::displayRead()(name, deadline + 30);
            });
        } else {
            reader.prepare(QStringLiteral("CLIPBOARD"), 30, gated);
            QVERIFY(reader.isBusy());
            if (situation == QLatin1String("second prepare"))
                reader.prepare(QStringLiteral("CLIPBOARD"), 30, gated);
            if (situation == QLatin1String("changed during the read"))
                QVERIFY(changeTheClipboard());
            if (situation == QLatin1String("taken while reading"))
                QVERIFY(!reader.takeReadySnapshot(fields->pasteboard.changeCount()));
            gate->release();
        }
        QVERIFY(finished.wait(30000));
        QVERIFY(!reader.isBusy());
        if (situation == QLatin1String("changed before the take")) {
            QVERIFY(reader.hasReadySnapshot());
            QVERIFY(changeTheClipboard());
        }
        QCOMPARE(reader.takeReadySnapshot(fields->pasteboard.changeCount()).has_value(), taken);
        QVERIFY(!reader.hasReadySnapshot());
        QCOMPARE(reads->load(), situation == QLatin1String("late") ? 0 : 1);
    }

    void anotherCopyWithinTheSecondStays() {
        QVERIFY(fields->window.send("own text%2Fplain=before"));
        QTRY_VERIFY(!fields->pasteboard.ownsContents());
        const std::optional<PasteboardSnapshot> snapshot = readClipboard();
        QVERIFY(snapshot);
        QSignalSpy restored(fields->inserter.get(), &TextInserter::restoreFinished);
        QVERIFY(wait(fields->inserter->insertText(QStringLiteral("x"), snapshot)));
        QVERIFY(fields->window.send("own text%2Fplain=theirs"));
        QVERIFY(restored.wait(5000));
        QCOMPARE(restored.at(0).at(1).toBool(), false);
        QCOMPARE(fields->pasteboard.string(), std::optional<QString>(QStringLiteral("theirs")));
    }

    void typingKeepsCombiningMarksAndAstralCharacters() {
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QString()));
        const QString text = QString::fromUtf16(u"e\u0301 \U0001D11E x");
        QVERIFY(wait(fields->inserter->insertTextViaTyping(text, std::chrono::microseconds(0))));
        QTRY_COMPARE(fields->window.text("single"), text);
        fields->keyboard.restoreKeyboardMap();
    }

    void menuProbeFindsEditPaste() {
        std::optional<PasteboardSnapshot> snapshot;
        const PasteFallbackDecision decision =
            wait(fields->inserter->pasteMenuFallbackDecisionWithTemporaryPasteboardProbe(
                QStringLiteral("probe"), snapshot));
        QCOMPARE(decision, (PasteFallbackDecision{true, QStringLiteral("paste_menu_enabled")}));
    }

    void terminalGetsControlShiftC() {
        fields->frontBundle = QStringLiteral("org.gnome.Terminal");
        fields->window.clearKeys();
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QStringLiteral("abc")));
        QVERIFY(fields->window.send("select single 0 3"));
        wait(fields->collector->getSelectedTextViaClipboard());
        fields->frontBundle = QStringLiteral("org.example.Editor");
        const QString controlShiftC =
            QStringLiteral("%1 %2").arg(int(Qt::Key_C)).arg(int(Qt::ControlModifier | Qt::ShiftModifier));
        const QString controlC = QStringLiteral("%1 %2").arg(int(Qt::Key_C)).arg(int(Qt::ControlModifier));
        QTRY_VERIFY(fields->window.keys().contains(controlShiftC));
        QVERIFY(!fields->window.keys().contains(controlC));
    }

    void copyFallbackReadsTheSelectionAndRestores() {
        QVERIFY(fields->window.send("own text%2Fplain=keep"));
        QTRY_VERIFY(!fields->pasteboard.ownsContents());
        QVERIFY(fields->window.send("focus single"));
        QVERIFY(fields->window.set("single", QStringLiteral("copy me")));
        QVERIFY(fields->window.send("select single 0 4"));
        QCOMPARE(wait(fields->collector->getSelectedTextViaClipboard()),
                 std::optional<QString>(QStringLiteral("copy")));
        QCOMPARE(fields->pasteboard.string(), std::optional<QString>(QStringLiteral("keep")));
    }

    void copyFallbackWithoutChangeLeavesTheOwner() {
        QVERIFY(fields->window.send("own text%2Fplain=untouched"));
        QTRY_VERIFY(!fields->pasteboard.ownsContents());
        const qint64 count = fields->pasteboard.changeCount();
        fields->window.clearKeys();
        // A collapsed caret: the copy copies nothing.
        QVERIFY(fields->window.send("select single 0 0"));
        QCOMPARE(wait(fields->collector->getSelectedTextViaClipboard()), std::optional<QString>());
        // The clipboard was saved and the copy sent.
        QTRY_VERIFY(fields->window.keys().contains(
            QStringLiteral("%1 %2").arg(int(Qt::Key_C)).arg(int(Qt::ControlModifier))));
        QCOMPARE(fields->pasteboard.changeCount(), count);
        QVERIFY(!fields->pasteboard.ownsContents());
    }

    void snapshotLimits_data() {
        QTest::addColumn<QList<int>>("sizes");
        // The byte each target is filled with: targets of one byte share their bytes.
        QTest::addColumn<QByteArray>("fills");
        QTest::addColumn<bool>("read");
        const int half = int(PasteboardSnapshot::maxDataBytes / 2);
        QTest::newRow("64 targets are read") << QList<int>(64, 1) << QByteArray(64, 'x') << true;
        QTest::newRow("65 targets are too many") << QList<int>(65, 1) << QByteArray(65, 'x') << false;
        // 128 MiB in all (Qt cannot offer one target of that size in a single transfer).
        QTest::newRow("128 MiB is read") << QList<int>{half, half} << QByteArray("ab") << true;
        QTest::newRow("128 MiB and a byte is too large")
            << QList<int>{half, half, 1} << QByteArray("abc") << false;
        // A text under several targets, as toolkits offer one.
        QTest::newRow("bytes under several targets count once")
            << QList<int>{half, half, half, 1} << QByteArray("aaab") << true;
    }
    void snapshotLimits() {
        QFETCH(QList<int>, sizes);
        QFETCH(QByteArray, fills);
        QFETCH(bool, read);
        auto* data = new QMimeData;
        QHash<QPair<int, char>, QByteArray> bytes;
        for (qsizetype index = 0; index < sizes.size(); ++index) {
            const QPair<int, char> key(sizes.at(index), fills.at(index));
            if (!bytes.contains(key))
                bytes.insert(key, QByteArray(key.first, key.second));
            data->setData(QStringLiteral("application/x-orvo-%1").arg(index), bytes.value(key));
        }
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        // 128 MiB under the sanitizers on a loaded machine can take longer than a user-facing deadline
        // allows.
        const X11ClipboardReader::Result result = readClipboardResult(90);
        QVERIFY2(result.snapshot.has_value() == read,
                 qPrintable(X11ClipboardReader::describe(result.failure)));
        if (result.snapshot)
            QCOMPARE(result.snapshot->items.value(0).size(), sizes.size());
        else
            QCOMPARE(result.failure, X11ClipboardReader::Failure::tooLarge);
    }

    // A stalled owner costs the read its deadline and no more.
    void slowOwnerEndsTheReadAtTheDeadline() {
        QVERIFY(fields->window.send("own text%2Fplain=slow"));
        QTRY_VERIFY(!fields->pasteboard.ownsContents());
        QVERIFY(fields->window.send("stall 3000"));
        QElapsedTimer clock;
        clock.start();
        const X11ClipboardReader::Result result = readClipboardResult(0.3);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!result.snapshot);
        QCOMPARE(result.failure, X11ClipboardReader::Failure::deadline);
        QTest::qWait(3000);
    }
};

// The clipboard, keys and focus are display-wide: the program works on a display of its own.
int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_FocusedFieldInsertion>(argc, argv);
}

#include "tst_FocusedFieldInsertion.moc"
