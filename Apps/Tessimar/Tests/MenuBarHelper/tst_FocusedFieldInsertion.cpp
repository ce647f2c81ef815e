
#include <CommonKit/Sleep.h>
#include <CommonKit/WorkerThread.h>
#include <TestSupport/FieldsWindowProcess.h>
#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/TestServices.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <Services/AtspiAccessibilityService.h>
#include <Services/AtspiPrepare.h>
#include <Services/ContextCollector.h>
#include <Services/FieldCapabilityProbe.h>
#include <Services/PasteboardSnapshotProcess.h>
#include <Services/TextInserter.h>
#include <Services/X11ClipboardReader.h>
#include <Services/X11Pasteboard.h>
#include <Services/XTestSyntheticKeyboard.h>

using namespace OrvoKeyboardHelper;
using Level = OrvoKeyboard::AppConfig::ContextLevel;

namespace {

template <typename T>
T wait(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

} // namespace

// Context collection and insertion against a Qt window of another process over AT-SPI, the X11
// clipboard and XTest, on the test program's own display.
class tst_FocusedFieldInsertion : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FieldsWindowProcess> window;
    std::unique_ptr<AtspiAccessibilityService> service;
    std::unique_ptr<AtspiPrepare> prepare;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<XTestSyntheticKeyboard> keyboard;
    std::unique_ptr<ContextCollector> collector;
    std::unique_ptr<TextInserter> inserter;
    QString bundleIdentifier = QStringLiteral("org.example.Editor");

    FrontmostApplication::Provider front() {
        return [this] {
            return std::optional<FrontmostApplication>(
                FrontmostApplication{window->processID(), bundleIdentifier, QStringLiteral("Editor")});
        };
    }

    // A sanitized child process can take seconds to start on a loaded machine; the deadline only bounds a
    // hang here, the production deadlines are tested with the reader itself.
    static double snapshotDeadline() { return X11ClipboardReader::uptime() + 30; }

private Q_SLOTS:
    void initTestCase() {
        window = std::make_unique<TestSupport::FieldsWindowProcess>();
        QVERIFY2(window->waitUntilReady(), "the fields window did not start");
        service = std::make_unique<AtspiAccessibilityService>();
        prepare = std::make_unique<AtspiPrepare>(*service, QStringLiteral("org.orvokeyboard.tests"));
        pasteboard = std::make_unique<X11Pasteboard>();
        keyboard = std::make_unique<XTestSyntheticKeyboard>();
        QVERIFY(keyboard->isConnected());
        collector = std::make_unique<ContextCollector>(ContextCollector::Parts{
            *service, *prepare, *pasteboard, *keyboard, front(), [this]() -> QCoro::Task<qint64> {
                co_await CommonKit::sleepFor(std::chrono::milliseconds(10));
                co_return pasteboard->changeCount();
            }});
        inserter = std::make_unique<TextInserter>(
            TextInserter::Parts{*service, *prepare, *pasteboard, *keyboard, front()});
        QVERIFY(wait(service->run([this] { return service->isTrusted(); })));
    }

    void cleanupTestCase() {
        inserter.reset();
        collector.reset();
        window.reset();
    }

    void contextAroundTheCaret() {
        const QString emoji = QString::fromUtf16(u"\U0001F600");
        QVERIFY(window->send("focus single"));
        QVERIFY(window->set("single", QStringLiteral("ab") + emoji + QStringLiteral("cd")));
        QVERIFY(window->send("select single 4 0"));
        const OrvoKeyboard::DictationContext context = wait(collector->collect(true, Level::cursor, true));
        QCOMPARE(context.bundleId, bundleIdentifier);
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

    void selectionAndSurroundingText() {
        QVERIFY(window->send("focus multi"));
        QVERIFY(window->set("multi", QStringLiteral("first line\nsecond line")));
        QVERIFY(window->send("select multi 6 4"));
        const OrvoKeyboard::DictationContext context =
            wait(collector->collect(true, Level::fullWindow, true));
        QVERIFY(context.inputContext);
        QCOMPARE(context.inputContext->elementRole, std::optional<QString>(QStringLiteral("AXTextArea")));
        QCOMPARE(context.inputContext->selectedText, std::optional<QString>(QStringLiteral("line")));
        QCOMPARE(context.inputContext->selectedRangeLength, std::optional<qint64>(4));
        QVERIFY(context.inputContext->surroundingBefore.value_or(QString()).contains(QLatin1String("above")));
        QVERIFY(context.inputContext->surroundingAfter.value_or(QString()).contains(QLatin1String("below")));
        QVERIFY(
            context.visibleScreenText.value_or(QString()).contains(QLatin1String("Text above the fields")));
    }

    void passwordFieldYieldsNothing() {
        QVERIFY(window->send("focus password"));
        QVERIFY(window->set("password", QStringLiteral("hunter2")));
        QVERIFY(window->send("select password 2 3"));
        for (const Level level : {Level::off, Level::cursor, Level::fullWindow}) {
            const OrvoKeyboard::DictationContext context = wait(collector->collect(true, level, true));
            QVERIFY(context.inputContext);
            QVERIFY(!context.inputContext->selectedText && !context.inputContext->textBeforeCursor &&
                    !context.inputContext->textAfterCursor && !context.inputContext->cursorPosition);
            QVERIFY(!context.visibleScreenText.value_or(QString()).contains(QLatin1String("hunter2")));
        }
    }

    void accessibilityInsertion() {
        QVERIFY(window->send("focus single"));
        QVERIFY(window->set("single", QStringLiteral("hello world")));
        QVERIFY(window->send("select single 5 0"));
        // Characters beyond ASCII take more bytes than UTF-16 units: exactly the text arrives.
        const AccessibleElement element =
            wait(inserter->insertTextViaAXReturningElement(QStringLiteral(" thére")));
        QVERIFY(element);
        QTRY_COMPARE(window->text("single"), QStringLiteral("hello thére world"));
        // The caret sits after the text: a second insertion follows it.
        QVERIFY(wait(inserter->insertTextViaAXReturningElement(QString::fromUtf16(u"\U0001F600!"))));
        QTRY_COMPARE(window->text("single"), QString::fromUtf16(u"hello thére\U0001F600! world"));
        // Replacing a selection.
        QVERIFY(window->send("select single 0 5"));
        QVERIFY(wait(inserter->insertTextViaAXReturningElement(QStringLiteral("HELLO"))));
        QTRY_COMPARE(window->text("single"), QString::fromUtf16(u"HELLO thére\U0001F600! world"));
        const CapabilityObservation observation = wait(service->run([this, element] {
            return FieldCapabilityProbe::observe(*service, element, QString::fromUtf16(u"a\U0001F600"));
        }));
        QVERIFY(observation.axValueReadable);
        // UTF-16 lengths: the emoji counts 2.
        QCOMPARE(observation.axValueLength, std::optional<qint64>(20));
        QCOMPARE(observation.axNumberOfCharacters, std::optional<qint64>(20));
    }

    void pasteGivesTheClipboardBack() {
        QVERIFY(window->send("focus single"));
        QVERIFY(window->set("single", QString()));
        QVERIFY(window->send(
            "own text%2Fplain=user;text%2Fhtml=%3Cb%3Euser%3C%2Fb%3E;application%2Fx-orvo-test=raw"));
        QTRY_VERIFY(!pasteboard->ownsContents() && pasteboard->changeCount() != 0);
        const std::optional<PasteboardSnapshot> snapshot = PasteboardSnapshotProcess::read(
            QStringLiteral("CLIPBOARD"), snapshotDeadline(), QStringLiteral(ORVO_HELPER_SNAPSHOT_CHILD));
        QVERIFY(snapshot);
        QCOMPARE(snapshot->changeCount, pasteboard->changeCount());
        QCOMPARE(snapshot->items.size(), 1);
        QSignalSpy restored(inserter.get(), &TextInserter::restoreFinished);
        QVERIFY(wait(inserter->insertText(QStringLiteral("pasted"), snapshot)));
        // Marked secret for clipboard managers while it is ours.
        QVERIFY(
            QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
        QTRY_COMPARE(window->text("single"), QStringLiteral("pasted"));
        QVERIFY(restored.wait(5000));
        QCOMPARE(restored.at(0).at(1).toBool(), true);
        // The clipboard is ours again: the read must leave this thread free to answer it.
        const std::optional<PasteboardSnapshot> after = wait(CommonKit::onWorkerThread([] {
            return PasteboardSnapshotProcess::read(QStringLiteral("CLIPBOARD"), snapshotDeadline(),
                                                   QStringLiteral(ORVO_HELPER_SNAPSHOT_CHILD));
        }));
        QVERIFY(after);
        for (const PasteboardSnapshot::Representation& representation : snapshot->items.at(0))
            QVERIFY2(after->items.value(0).contains(representation), qPrintable(representation.type));
    }

    void anotherCopyWithinTheSecondStays() {
        QVERIFY(window->send("own text%2Fplain=before"));
        QTRY_VERIFY(!pasteboard->ownsContents());
        const std::optional<PasteboardSnapshot> snapshot = PasteboardSnapshotProcess::read(
            QStringLiteral("CLIPBOARD"), snapshotDeadline(), QStringLiteral(ORVO_HELPER_SNAPSHOT_CHILD));
        QVERIFY(snapshot);
        QSignalSpy restored(inserter.get(), &TextInserter::restoreFinished);
        QVERIFY(wait(inserter->insertText(QStringLiteral("x"), snapshot)));
        QVERIFY(window->send("own text%2Fplain=theirs"));
        QVERIFY(restored.wait(5000));
        QCOMPARE(restored.at(0).at(1).toBool(), false);
        QCOMPARE(pasteboard->string(), std::optional<QString>(QStringLiteral("theirs")));
    }

    void typingKeepsCombiningMarksAndAstralCharacters() {
        QVERIFY(window->send("focus single"));
        QVERIFY(window->set("single", QString()));
        const QString text = QString::fromUtf16(u"e\u0301 \U0001D11E x");
        QVERIFY(wait(inserter->insertTextViaTyping(text, std::chrono::microseconds(0))));
        QTRY_COMPARE(window->text("single"), text);
        keyboard->restoreKeyboardMap();
    }

    void menuProbeFindsEditPaste() {
        std::optional<PasteboardSnapshot> snapshot;
        const PasteFallbackDecision decision =
            wait(inserter->pasteMenuFallbackDecisionWithTemporaryPasteboardProbe(QStringLiteral("probe"),
                                                                                 snapshot));
        QCOMPARE(decision, (PasteFallbackDecision{true, QStringLiteral("paste_menu_enabled")}));
    }

    void terminalGetsControlShiftC() {
        bundleIdentifier = QStringLiteral("org.gnome.Terminal");
        window->clearKeys();
        QVERIFY(window->send("focus single"));
        QVERIFY(window->set("single", QStringLiteral("abc")));
        QVERIFY(window->send("select single 0 3"));
        wait(collector->getSelectedTextViaClipboard());
        bundleIdentifier = QStringLiteral("org.example.Editor");
        const QString controlShiftC =
            QStringLiteral("%1 %2").arg(int(Qt::Key_C)).arg(int(Qt::ControlModifier | Qt::ShiftModifier));
        const QString controlC = QStringLiteral("%1 %2").arg(int(Qt::Key_C)).arg(int(Qt::ControlModifier));
        QTRY_VERIFY(window->keys().contains(controlShiftC));
        QVERIFY(!window->keys().contains(controlC));
    }

    void copyFallbackReadsTheSelectionAndRestores() {
        QVERIFY(window->send("own text%2Fplain=keep"));
        QTRY_VERIFY(!pasteboard->ownsContents());
        QVERIFY(window->send("focus single"));
        QVERIFY(window->set("single", QStringLiteral("copy me")));
        QVERIFY(window->send("select single 0 4"));
        QCOMPARE(wait(collector->getSelectedTextViaClipboard()),
                 std::optional<QString>(QStringLiteral("copy")));
        QCOMPARE(pasteboard->string(), std::optional<QString>(QStringLiteral("keep")));
    }

    void copyFallbackWithoutChangeLeavesTheOwner() {
        QVERIFY(window->send("own text%2Fplain=untouched"));
        QTRY_VERIFY(!pasteboard->ownsContents());
        const qint64 count = pasteboard->changeCount();
        window->clearKeys();
        // A collapsed caret: the copy copies nothing.
        QVERIFY(window->send("select single 0 0"));
        QCOMPARE(wait(collector->getSelectedTextViaClipboard()), std::optional<QString>());
        // The clipboard was saved and the copy sent.
        QTRY_VERIFY(window->keys().contains(
            QStringLiteral("%1 %2").arg(int(Qt::Key_C)).arg(int(Qt::ControlModifier))));
        QCOMPARE(pasteboard->changeCount(), count);
        QVERIFY(!pasteboard->ownsContents());
    }

    void snapshotChildArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        const QString later = QString::number(X11ClipboardReader::uptime() + 60, 'g', 17);
        QTest::newRow("three arguments") << QStringList{QStringLiteral("CLIPBOARD")} << 1;
        QTest::newRow("deadline past") << QStringList{QStringLiteral("CLIPBOARD"), QStringLiteral("1")} << 1;
        QTest::newRow("infinite deadline")
            << QStringList{QStringLiteral("CLIPBOARD"), QStringLiteral("inf")} << 1;
        QTest::newRow("space before the deadline")
            << QStringList{QStringLiteral("CLIPBOARD"), QLatin1Char(' ') + later} << 1;
        QTest::newRow("good") << QStringList{QStringLiteral("CLIPBOARD"), later} << 0;
    }
    void snapshotChildArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QProcess child;
        child.start(QStringLiteral(ORVO_HELPER_SNAPSHOT_CHILD),
                    QStringList{QString::fromLatin1(PasteboardSnapshotProcess::childFlag)} + arguments);
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), status);
    }

    void snapshotLimits_data() {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<bool>("read");
        const int half = int(PasteboardSnapshot::maxDataBytes / 2);
        QTest::newRow("64 targets") << QList<int>(64, 1) << true;
        QTest::newRow("65 targets") << QList<int>(65, 1) << false;
        // 16 MiB in all (Qt cannot offer one target of that size in a single transfer).
        QTest::newRow("16 MiB") << QList<int>{half, half} << true;
        QTest::newRow("16 MiB and a byte") << QList<int>{half, half, 1} << false;
    }
    void snapshotLimits() {
        QFETCH(QList<int>, sizes);
        QFETCH(bool, read);
        auto* data = new QMimeData;
        for (qsizetype index = 0; index < sizes.size(); ++index)
            data->setData(QStringLiteral("application/x-orvo-%1").arg(index),
                          QByteArray(sizes.at(index), 'x'));
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        // The clipboard is ours: the read must leave this thread free to answer it. 16 MiB under the
        // sanitizers on a loaded machine can take longer than a user-facing deadline allows.
        const std::optional<PasteboardSnapshot> snapshot = wait(CommonKit::onWorkerThread([] {
            return PasteboardSnapshotProcess::read(QStringLiteral("CLIPBOARD"),
                                                   X11ClipboardReader::uptime() + 90,
                                                   QStringLiteral(ORVO_HELPER_SNAPSHOT_CHILD));
        }));
        QCOMPARE(snapshot.has_value(), read);
        if (snapshot)
            QCOMPARE(snapshot->items.value(0).size(), sizes.size());
    }

    void slowOwnerIsKilledAtTheDeadline() {
        QVERIFY(window->send("own text%2Fplain=slow"));
        QTRY_VERIFY(!pasteboard->ownsContents());
        QVERIFY(window->send("stall 3000"));
        const std::optional<PasteboardSnapshot> snapshot =
            PasteboardSnapshotProcess::read(QStringLiteral("CLIPBOARD"), X11ClipboardReader::uptime() + 0.3,
                                            QStringLiteral(ORVO_HELPER_SNAPSHOT_CHILD));
        QVERIFY(!snapshot);
        QTest::qWait(3000);
    }
};

int main(int argc, char** argv) {
    TestSupport::isolateProcessEnvironment();
    // Clipboard, keys and focus are display-wide: this program works on a display of its own, over xcb.
    // The display outlives the application, whose X connection Qt closes only while the server still
    // answers.
    TestSupport::PrivateXDisplay display;
    display.makeDefault();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    tst_FocusedFieldInsertion test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FocusedFieldInsertion.moc"
