#include "FocusedFieldParts.h"

#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateDisplayTestMain.h>

#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <atspi/atspi.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using TestSupport::FieldsWindowProcess;
using Level = OrvoKeyboard::AppConfig::ContextLevel;

namespace {

// Every descriptor the main thread's GLib loop (GLib's default context, which Qt's event loop runs) polled,
// by its inode, so that a number used again for another file is not mistaken for it.
class MainLoopPolls {
public:
    MainLoopPolls() {
        previous = g_main_context_get_poll_func(g_main_context_default());
        g_main_context_set_poll_func(g_main_context_default(), &MainLoopPolls::poll);
    }
    ~MainLoopPolls() { g_main_context_set_poll_func(g_main_context_default(), previous); }

    static void clear() {
        std::lock_guard guard(lock);
        polled.clear();
    }
    static bool contains(int descriptor) {
        std::lock_guard guard(lock);
        return polled.count(inode(descriptor)) > 0;
    }

private:
    static std::pair<dev_t, ino_t> inode(int descriptor) {
        struct stat status {};
        if (fstat(descriptor, &status) != 0)
            return {0, 0};
        return {status.st_dev, status.st_ino};
    }
    static gint poll(GPollFD* descriptors, guint count, gint timeout) {
        {
            std::lock_guard guard(lock);
            for (guint index = 0; index < count; ++index)
                polled.insert(inode(descriptors[index].fd));
        }
        return previous(descriptors, count, timeout);
    }

    static inline GPollFunc previous = nullptr;
    static inline std::mutex lock;
    static inline std::set<std::pair<dev_t, ino_t>> polled;
};

} // namespace

// The AT-SPI service against a GTK 3 window of another process: GTK's bridge answers each client over a
// D-Bus connection of its own, which libatspi opens on the first call. The service's worker serves that
// connection alone: the main thread's loop never polls it, so no reply the worker waits for is read
// elsewhere and no call waits out the messaging time-out.
class tst_AtspiWorkerThread : public QObject {
    Q_OBJECT

    std::shared_ptr<TestSupport::CapturingLog> log;
    std::unique_ptr<MainLoopPolls> polls;
    std::unique_ptr<FieldsWindowProcess> window;
    std::unique_ptr<Testing::FocusedFieldParts> fields;

    static constexpr auto timedOut = QLatin1String("AT-SPI call timed out");

    // The descriptor of the connection the window's application answers over, once libatspi opened one
    // of its own for it; -1 while it answers over the accessibility bus.
    int applicationConnection(const AccessibleElement& element) {
        return TestSupport::await(fields->service.run([element] {
            auto* object = static_cast<AtspiAccessible*>(element.object());
            DBusConnection* bus = object && object->parent.app ? object->parent.app->bus : nullptr;
            int descriptor = -1;
            if (bus && bus != atspi_get_a11y_bus())
                dbus_connection_get_unix_fd(bus, &descriptor);
            return descriptor;
        }));
    }

    // One dictation's accessibility work: the context at the start, the text at the end.
    AccessibleElement dictate(const QByteArray& field, const QString& text) {
        if (!window->send("focus " + field) || !window->set(field, QString()))
            return {};
        TestSupport::await(fields->collector->collect(true, Level::cursor, true));
        return TestSupport::await(fields->inserter->insertTextViaAXReturningElement(text));
    }

private Q_SLOTS:
    void initTestCase() {
        log = TestSupport::CapturingLog::install();
        polls = std::make_unique<MainLoopPolls>();
        window = std::make_unique<FieldsWindowProcess>(FieldsWindowProcess::Toolkit::gtk);
        fields = std::make_unique<Testing::FocusedFieldParts>(*window);
        QVERIFY2(fields->waitUntilReady(), "the GTK window, the keyboard or accessibility is not there");
        QVERIFY(!log->contains(QStringLiteral("libatspi sets up its connections out of reach: answers of "
                                              "applications with connections of their own may time out")));
    }

    void cleanupTestCase() {
        fields.reset();
        window.reset();
        polls.reset();
        TestSupport::CapturingLog::uninstall();
    }

    void theMainThreadNeverPollsTheApplicationsConnection() {
        // A reply the main loop takes never reaches the worker, which then waits out any time-out: a long
        // one still catches that, while a window slowed by a loaded machine answers within it.
        TestSupport::await(fields->service.run([this] { fields->service.setMessagingTimeout(10s); }));
        const auto usualTimeout = qScopeGuard([this] {
            TestSupport::await(fields->service.run([this] { fields->service.setMessagingTimeout(1500ms); }));
        });
        MainLoopPolls::clear();
        const AccessibleElement element = dictate("single", QStringLiteral("hello"));
        QVERIFY(element);
        QTRY_COMPARE(window->text("single"), QStringLiteral("hello"));
        QTRY_VERIFY(applicationConnection(element) >= 0);
        const int connection = applicationConnection(element);
        // More traffic on it while the main loop turns.
        for (int round = 0; round < 5; ++round)
            TestSupport::await(fields->collector->collect(true, Level::fullWindow, true));
        QVERIFY2(!MainLoopPolls::contains(connection), "the main thread polled the application's connection");
        QCOMPARE(log->countContaining(timedOut), 0);
    }

    // libatspi keeps one state for the whole process and is not thread-safe: a second service (the
    // session's shared one beside the test's own) works on the same thread, and the two reading the window
    // at once each read it whole.
    void theServicesOfOneProcessShareOneThread() {
        AtspiAccessibilityService& shared = AtspiAccessibilityService::shared();
        const auto threadOf = [](AtspiAccessibilityService& service) {
            return TestSupport::await(service.run([] { return QThread::currentThread(); }));
        };
        QCOMPARE(threadOf(shared), threadOf(fields->service));

        QVERIFY(window->send("focus single"));
        QVERIFY(window->set("single", QStringLiteral("read from two services")));
        const qint64 process = window->processID();
        const auto focusedValue = [process](AtspiAccessibilityService& service) {
            return service.run([&service, process] {
                const AccessibleElement application = service.applicationElement(process);
                return service.value(service.focusedElement(application).element);
            });
        };
        std::vector<QCoro::Task<std::optional<QString>>> reads;
        for (int round = 0; round < 40; ++round)
            reads.push_back(focusedValue(round % 2 ? shared : fields->service));
        for (QCoro::Task<std::optional<QString>>& read : reads)
            QCOMPARE(TestSupport::await(std::move(read)),
                     std::optional(QStringLiteral("read from two services")));
    }

    // GTK counts characters where the helper counts UTF-16 units: the context and the insertion agree with
    // the field across a character beyond the Basic Multilingual Plane.
    void charactersBeyondTheBasicPlane() {
        const QString emoji = QString::fromUtf16(u"\U0001F600");
        QVERIFY(window->send("focus single"));
        QVERIFY(window->set("single", QStringLiteral("ab") + emoji + QStringLiteral("cd")));
        QVERIFY(window->send("select single 4 0"));
        const OrvoKeyboard::DictationContext context =
            TestSupport::await(fields->collector->collect(true, Level::cursor, true));
        QVERIFY(context.inputContext);
        QCOMPARE(context.inputContext->cursorPosition.value_or(-1), 4);
        QCOMPARE(context.inputContext->textBeforeCursor, std::optional(QStringLiteral("ab") + emoji));
        QCOMPARE(context.inputContext->textAfterCursor, std::optional(QStringLiteral("cd")));
        const QString text = QString::fromUtf16(u"\u00E9\U0001F600!");
        QVERIFY(TestSupport::await(fields->inserter->insertTextViaAXReturningElement(text)));
        QTRY_COMPARE(window->text("single"), QStringLiteral("ab") + emoji + text + QStringLiteral("cd"));
        QVERIFY(log->contains(QStringLiteral("Text inserted via AX (3 chars, verified)")));
    }

    // Fifty dictations into both fields, each text arriving once, with no call ending in the time-out.
    void fiftyDictationsWithoutATimeOut() {
        const qsizetype timeoutsBefore = log->countContaining(timedOut);
        for (int dictation = 0; dictation < 50; ++dictation) {
            const QByteArray field = dictation % 2 ? "multi" : "single";
            const QString text = QStringLiteral("Trial %1: the quick brown fox").arg(dictation);
            QVERIFY2(dictate(field, text), qPrintable(text));
            QTRY_COMPARE(window->text(field), text);
        }
        QCOMPARE(log->countContaining(timedOut), timeoutsBefore);
        QCOMPARE(log->count(QStringLiteral("AX insertion returned success but verification failed")), 0);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_AtspiWorkerThread>(argc, argv);
}

#include "tst_AtspiWorkerThread.moc"
