#include "ClipboardManagerProcess.h"
#include "ClipboardOwnerProcess.h"

#include <CommonKit/WorkerThread.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateDisplayTestMain.h>

#include <QTest>

#include <Platform/X11/X11ClipboardOwner.h>
#include <Platform/X11/X11ClipboardReader.h>
#include <Platform/X11/X11Connection.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <optional>
#include <vector>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;

namespace {

// A requestor that takes a large target by hand, one step at a time, on a connection of its own.
class IncrementalRequestor {
public:
    IncrementalRequestor()
        : m_connection(QByteArray()) {
        Display* display = m_connection.display();
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        m_window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent,
                                 InputOnly, CopyFromParent, CWEventMask, &attributes);
        m_property = XInternAtom(display, "_TEST_DATA", False);
        XSync(display, False);
    }

    // Asks for `target` in the property that takes chunks, or in another one.
    void convert(const char* target, const char* property = nullptr) {
        Display* display = m_connection.display();
        XConvertSelection(
            display, XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, target, False),
            property ? XInternAtom(display, property, False) : m_property, m_window, CurrentTime);
        XFlush(display);
    }
    // Asks in one MULTIPLE request for `pairs` times the text, each into the property that takes chunks.
    void convertMultiple(unsigned long pairs) {
        Display* display = m_connection.display();
        const Atom pairsProperty = XInternAtom(display, "_TEST_PAIRS", False);
        std::vector<long> items;
        items.reserve(2 * pairs);
        for (unsigned long index = 0; index < pairs; ++index) {
            items.push_back(long(XInternAtom(display, "UTF8_STRING", False)));
            items.push_back(long(m_property));
        }
        XChangeProperty(display, m_window, pairsProperty, XInternAtom(display, "ATOM_PAIR", False), 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(items.data()),
                        int(items.size()));
        XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False),
                          XInternAtom(display, "MULTIPLE", False), pairsProperty, m_window, CurrentTime);
        XFlush(display);
    }
    // The owner's answer, once it came: whether it named a property.
    std::optional<bool> answer() {
        XEvent event;
        if (!XCheckTypedWindowEvent(m_connection.display(), m_window, SelectionNotify, &event))
            return std::nullopt;
        return event.xselection.property != None;
    }
    // The owner's answer came, naming a property. The notices of the property's value before it are the
    // owner writing that answer, not a chunk.
    bool answered() {
        Display* display = m_connection.display();
        XEvent event;
        if (!XCheckTypedWindowEvent(display, m_window, SelectionNotify, &event))
            return false;
        XEvent written;
        while (XCheckTypedWindowEvent(display, m_window, PropertyNotify, &written)) {
        }
        return event.xselection.property != None;
    }
    // A new value of our property came: the owner wrote the next part.
    bool written() {
        XEvent event;
        while (XCheckTypedWindowEvent(m_connection.display(), m_window, PropertyNotify, &event)) {
            if (event.xproperty.atom == m_property && event.xproperty.state == PropertyNewValue)
                return true;
        }
        return false;
    }
    // Asks for `target` and waits until the owner has announced an incremental transfer and written its
    // first chunk.
    bool beginsIncrementally(const char* target) {
        convert(target);
        return waitUntil(&IncrementalRequestor::answered) && take().first == "INCR" &&
               waitUntil(&IncrementalRequestor::written);
    }
    // Runs the event loop (the owner answers in it) until `happened`, which takes the event it finds.
    bool waitUntil(bool (IncrementalRequestor::*happened)()) {
        return QTest::qWaitFor([&] { return (this->*happened)(); });
    }
    // Reads and deletes the property, which asks the owner for the next chunk; its type and size.
    std::pair<QByteArray, qsizetype> take() {
        Display* display = m_connection.display();
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, m_window, m_property, 0, 0x1fffffff, True, AnyPropertyType, &type,
                           &format, &count, &remaining, &data);
        if (data)
            XFree(data);
        char* name = type == None ? nullptr : XGetAtomName(display, type);
        const QByteArray typeName(name);
        if (name)
            XFree(name);
        return {typeName, qsizetype(count)};
    }
    void destroyWindow() {
        XDestroyWindow(m_connection.display(), m_window);
        XSync(m_connection.display(), False);
    }

private:
    X11Connection m_connection;
    Window m_window = 0;
    Atom m_property = 0;
};

// A client that holds CLIPBOARD_MANAGER and never answers, as a clipboard manager that hangs.
class SilentClipboardManager {
public:
    SilentClipboardManager()
        : m_connection(QByteArray()) {
        Display* display = m_connection.display();
        const Window window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0,
                                            CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
        XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD_MANAGER", False), window, CurrentTime);
        XSync(display, False);
    }

private:
    X11Connection m_connection;
};

// The clipboard as another client reads it; nothing while it holds nothing.
std::optional<PasteboardSnapshot> clipboardContents() {
    std::optional<PasteboardSnapshot> read =
        TestSupport::await(CommonKit::onWorkerThread([] {
            return X11ClipboardReader::read(QStringLiteral("CLIPBOARD"), X11ClipboardReader::uptime() + 30);
        })).snapshot;
    if (!read || read->items.isEmpty())
        return std::nullopt;
    return read;
}

QList<PasteboardSnapshot::Representation> byType(QList<PasteboardSnapshot::Representation> representations) {
    std::sort(representations.begin(), representations.end(),
              [](const auto& left, const auto& right) { return left.type < right.type; });
    return representations;
}

} // namespace

Q_DECLARE_METATYPE(QList<OrvoKeyboardHelper::PasteboardSnapshot::Representation>)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::X11ClipboardOwner::HandOver)

// Large contents go through INCR; a transfer whose requestor stops taking chunks is given up on the
// owner's clock, and the log says where it stood. Contents handed to the desktop's clipboard manager
// outlive their owner.
class tst_X11ClipboardOwner : public QObject {
    Q_OBJECT

    std::shared_ptr<TestSupport::CapturingLog> log;

private Q_SLOTS:
    void init() { log = TestSupport::CapturingLog::install(); }
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    void aStalledTransferIsGivenUp_data() {
        QTest::addColumn<bool>("windowGone");
        QTest::addColumn<QString>("where");
        QTest::newRow("a requestor that leaves a chunk unread")
            << false << QStringLiteral("the requestor left the last chunk unread");
        QTest::newRow("a requestor whose window went away")
            << true << QStringLiteral("the requestor's window is gone");
    }

    void aStalledTransferIsGivenUp() {
        QFETCH(bool, windowGone);
        QFETCH(QString, where);
        std::chrono::milliseconds now{1'000'000};
        X11ClipboardOwner owner(QByteArrayLiteral("CLIPBOARD"), QByteArray(), nullptr,
                                [&now] { return now; });
        const QByteArray large(3 * 256 * 1024 + 17, 'x');
        QVERIFY(owner.own(
            {{QStringLiteral("application/x-large"), large, QStringLiteral("application/x-large"), 8}}));

        IncrementalRequestor requestor;
        QVERIFY(requestor.beginsIncrementally("application/x-large"));
        const qsizetype chunk = requestor.take().second;
        QVERIFY(chunk > 0);
        QVERIFY(requestor.waitUntil(&IncrementalRequestor::written));

        // Each chunk taken starts the idle time anew; past the limit the owner's next check gives up.
        now += X11ClipboardOwner::transferTimeout - 1ms;
        QCOMPARE(requestor.take().second, chunk);
        QVERIFY(requestor.waitUntil(&IncrementalRequestor::written));
        if (windowGone)
            requestor.destroyWindow();
        now += X11ClipboardOwner::transferTimeout;
        const QString message = QStringLiteral("Clipboard transfer given up after %1 ms without a chunk "
                                               "taken: %2 of %3 bytes written, %4")
                                    .arg(X11ClipboardOwner::transferTimeout.count())
                                    .arg(3 * chunk)
                                    .arg(large.size())
                                    .arg(where);
        QTRY_VERIFY2(log->contains(message), qPrintable(message));
        if (windowGone)
            return;

        // What the requestor sees then: taking the chunk asks for nothing more. The owner answers a later
        // request in order, so by its answer no chunk came.
        QCOMPARE(requestor.take().second, chunk);
        requestor.convert("TARGETS", "_TEST_TARGETS");
        QVERIFY(requestor.waitUntil(&IncrementalRequestor::answered));
        QVERIFY(!requestor.written());
    }

    // Each pair of a MULTIPLE request is served up to the limit; a request of more pairs is refused whole,
    // and the owner goes on answering.
    void aMultipleRequestIsServedUpToItsLimit_data() {
        QTest::addColumn<unsigned long>("pairs");
        QTest::addColumn<bool>("served");
        QTest::newRow("two targets") << 2ul << true;
        QTest::newRow("as many as the limit") << X11ClipboardOwner::multiplePairsLimit << true;
        QTest::newRow("a million") << (1ul << 20) << false;
    }

    void aMultipleRequestIsServedUpToItsLimit() {
        QFETCH(unsigned long, pairs);
        QFETCH(bool, served);
        X11ClipboardOwner owner(QByteArrayLiteral("CLIPBOARD"));
        const QByteArray text("dictated");
        QVERIFY(owner.own({{QStringLiteral("UTF8_STRING"), text, QStringLiteral("UTF8_STRING"), 8}}));

        IncrementalRequestor requestor;
        requestor.convertMultiple(pairs);
        std::optional<bool> answer;
        QVERIFY(QTest::qWaitFor([&] { return (answer = requestor.answer()).has_value(); }, 60000));
        QCOMPARE(*answer, served);
        QCOMPARE(requestor.take(), served ? std::pair(QByteArray("UTF8_STRING"), text.size())
                                          : std::pair(QByteArray(), qsizetype(0)));
        requestor.convert("TARGETS", "_TEST_TARGETS");
        QVERIFY(requestor.waitUntil(&IncrementalRequestor::answered));
    }

    // A requestor that keeps taking chunks gets the whole contents, however long the transfer takes.
    void aTransferThatMovesIsNotGivenUp() {
        std::chrono::milliseconds now{1'000'000};
        X11ClipboardOwner owner(QByteArrayLiteral("CLIPBOARD"), QByteArray(), nullptr,
                                [&now] { return now; });
        const QByteArray large(3 * 256 * 1024 + 17, 'y');
        QVERIFY(owner.own(
            {{QStringLiteral("application/x-large"), large, QStringLiteral("application/x-large"), 8}}));
        IncrementalRequestor requestor;
        QVERIFY(requestor.beginsIncrementally("application/x-large"));
        qsizetype received = 0;
        for (qsizetype size; (size = requestor.take().second) > 0;) {
            received += size;
            now += X11ClipboardOwner::transferTimeout - 1ms;
            QVERIFY(requestor.waitUntil(&IncrementalRequestor::written));
        }
        QCOMPARE(received, large.size());
        QVERIFY(log->contains(QStringLiteral("Clipboard transfer done: %1 bytes").arg(large.size())));
        QCOMPARE(log->countContaining(QStringLiteral("Clipboard transfer given up")), 0);
    }

    void theClipboardManagerKeepsTheContents_data() {
        using Representation = PasteboardSnapshot::Representation;
        QTest::addColumn<QList<Representation>>("contents");
        QTest::newRow("text and an image") << QList<Representation>{
            {QStringLiteral("UTF8_STRING"), QByteArrayLiteral("copied text"), QStringLiteral("UTF8_STRING"),
             8},
            {QStringLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("copied text"),
             QStringLiteral("text/plain;charset=utf-8"), 8},
            {QStringLiteral("image/png"), Testing::pngImage(), QStringLiteral("image/png"), 8}};
        // The dictation left on the clipboard (the copy prompt's), as the helper puts it there.
        QTest::newRow("a dictation's text")
            << X11ClipboardOwner::secretText(QStringLiteral("dictated, grüße"));
        // Larger than one request: the manager takes it in chunks while the owner waits for its answer.
        QTest::newRow("an image taken in chunks")
            << QList<Representation>{{QStringLiteral("image/png"), QByteArray(3 * 256 * 1024 + 17, 'p'),
                                      QStringLiteral("image/png"), 8}};
    }

    // The manager takes every target with its bytes and type, and serves them once the owner is gone.
    void theClipboardManagerKeepsTheContents() {
        QFETCH(QList<PasteboardSnapshot::Representation>, contents);
        Testing::ClipboardManagerProcess manager;
        QVERIFY(manager.waitUntilReady());
        auto owner = std::make_unique<X11ClipboardOwner>(QByteArrayLiteral("CLIPBOARD"));
        QVERIFY(owner->own(contents));
        QCOMPARE(owner->handOverToClipboardManager(5s), X11ClipboardOwner::HandOver::saved);
        owner.reset();
        // The manager takes the clipboard over once the owner it saved from is gone.
        std::optional<PasteboardSnapshot> kept;
        QTRY_VERIFY_WITH_TIMEOUT((kept = clipboardContents()).has_value(), 30000);
        // Every target with its bytes and type; the manager lists them in an order of its own.
        QCOMPARE(kept->items.size(), 1);
        QCOMPARE(byType(kept->items.first()), byType(contents));
    }

    void aHandOverThatCannotHappenEndsAtOnceOrAtItsBound_data() {
        QTest::addColumn<bool>("silentManager");
        QTest::addColumn<bool>("owned");
        QTest::addColumn<X11ClipboardOwner::HandOver>("expected");
        QTest::newRow("no clipboard manager") << false << true << X11ClipboardOwner::HandOver::noManager;
        QTest::newRow("a manager that never answers")
            << true << true << X11ClipboardOwner::HandOver::timedOut;
        QTest::newRow("contents that are not ours") << true << false << X11ClipboardOwner::HandOver::notOwned;
    }

    void aHandOverThatCannotHappenEndsAtOnceOrAtItsBound() {
        QFETCH(bool, silentManager);
        QFETCH(bool, owned);
        QFETCH(X11ClipboardOwner::HandOver, expected);
        QTRY_VERIFY(!Testing::ClipboardManagerProcess::managerPresent());
        std::optional<SilentClipboardManager> manager;
        if (silentManager)
            manager.emplace();
        X11ClipboardOwner owner(QByteArrayLiteral("CLIPBOARD"));
        if (owned)
            QVERIFY(owner.own({{QStringLiteral("UTF8_STRING"), QByteArrayLiteral("kept"),
                                QStringLiteral("UTF8_STRING"), 8}}));
        QCOMPARE(owner.handOverToClipboardManager(300ms), expected);
        // The contents stay served meanwhile.
        QCOMPARE(owner.owns(), owned);
    }

    // An owner that ends with a transfer under way says so.
    void anOwnerEndingMidTransferSaysSo() {
        auto owner = std::make_unique<X11ClipboardOwner>(QByteArrayLiteral("CLIPBOARD"));
        const QByteArray large(2 * 256 * 1024, 'z');
        QVERIFY(owner->own(
            {{QStringLiteral("application/x-large"), large, QStringLiteral("application/x-large"), 8}}));
        IncrementalRequestor requestor;
        QVERIFY(requestor.beginsIncrementally("application/x-large"));
        owner.reset();
        QCOMPARE(log->countContaining(QStringLiteral("Clipboard transfer given up, the owner ended: ")), 1);
        QVERIFY(log->contains(QStringLiteral(" of %1 bytes written").arg(large.size())));
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_X11ClipboardOwner>(argc, argv);
}
#include "tst_X11ClipboardOwner.moc"
