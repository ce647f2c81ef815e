#include <CommonKit/LogKit.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateBus.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <Platform/Atspi/AtspiAccessibilityService.h>
#include <Services/AccessibilityPreparation.h>
#include <memory>

using namespace OrvoKeyboardHelper;

namespace {

const QString ownBundle = QStringLiteral("org.orvokeyboard.tests.preparation");
const QString prepared = QStringLiteral("AXEnhancedUserInterface set for ");
// Set in the copy of this program that runs without an accessibility bus.
const char* const withoutAccessibilityBus = "ORVO_PREPARATION_WITHOUT_ACCESSIBILITY_BUS";

FrontmostApplication application(qint64 pid, const QString& bundle, const QString& name) {
    FrontmostApplication front;
    front.processIdentifier = pid;
    front.bundleIdentifier = bundle;
    front.localizedName = name;
    return front;
}

} // namespace

// The preparation of the front application over the real AT-SPI service: once per front process, never
// for the helper itself, and not at all without the accessibility bus.
class tst_AccessibilityPreparation : public QObject {
    Q_OBJECT

    std::unique_ptr<AtspiAccessibilityService> service;
    std::unique_ptr<AccessibilityPreparation> preparation;
    std::shared_ptr<TestSupport::CapturingLog> log;

    void prepare(const std::optional<FrontmostApplication>& front) {
        TestSupport::await(preparation->prepareAccessibilityForFrontmostApp(front));
    }
    // The inserter's form, on the service's thread.
    void blocking(const FrontmostApplication& front) {
        TestSupport::await(
            service->run([this, front] { preparation->prepareAccessibilityForFrontmostAppBlocking(front); }));
    }
    bool trusted() {
        return TestSupport::await(service->run([this] { return service->isTrusted(); }));
    }

private Q_SLOTS:
    void init() {
        if (!qEnvironmentVariableIsSet(withoutAccessibilityBus))
            ORVO_REQUIRE_SERVICE(TestSupport::Service::AccessibilityBus);
        service = std::make_unique<AtspiAccessibilityService>();
        preparation = std::make_unique<AccessibilityPreparation>(*service, ownBundle);
        log = TestSupport::CapturingLog::install();
    }
    void cleanup() {
        TestSupport::CapturingLog::uninstall();
        preparation.reset();
        service.reset();
    }

    // The helper in front is never prepared; an application that stays in front is prepared once; one
    // that comes back after another is prepared again, since only the last one is remembered.
    void oncePerFrontProcess() {
        if (qEnvironmentVariableIsSet(withoutAccessibilityBus))
            QSKIP("runs with the accessibility bus");
        QVERIFY(trusted());
        const FrontmostApplication editor =
            application(4101, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
        const FrontmostApplication browser =
            application(4102, QStringLiteral("org.example.Browser"), QString());
        prepare(application(4100, ownBundle, QStringLiteral("OrvoKeyboard")));
        prepare(std::nullopt);
        QCOMPARE(preparation->lastPreparedPID(), 0);
        QCOMPARE(log->countContaining(prepared), 0);

        prepare(editor);
        prepare(editor);
        QCOMPARE(preparation->lastPreparedPID(), 4101);
        QCOMPARE(log->countContaining(prepared), 1);
        QVERIFY(log->contains(prepared + QStringLiteral("Editor (pid 4101)")));

        prepare(browser);
        blocking(editor);
        QCOMPARE(preparation->lastPreparedPID(), 4101);
        QVERIFY(log->contains(prepared + QStringLiteral("? (pid 4102)")));
        QCOMPARE(log->countContaining(prepared + QStringLiteral("Editor (pid 4101)")), 2);
        // The helper coming to the front leaves the last application remembered.
        prepare(application(4100, ownBundle, QStringLiteral("OrvoKeyboard")));
        prepare(editor);
        QCOMPARE(log->countContaining(prepared), 3);
    }

    // Without the accessibility bus nothing is prepared and nothing remembered. A copy of this program runs
    // the check on a session bus of its own, where no accessibility bus can be found.
    void nothingWithoutTheAccessibilityBus() {
        if (qEnvironmentVariableIsSet(withoutAccessibilityBus)) {
            QVERIFY(!trusted());
            prepare(application(4101, QStringLiteral("org.example.Editor"), QStringLiteral("Editor")));
            blocking(application(4102, QStringLiteral("org.example.Browser"), QStringLiteral("Browser")));
            QCOMPARE(preparation->lastPreparedPID(), 0);
            QCOMPARE(log->countContaining(prepared), 0);
            return;
        }
        TestSupport::PrivateBus bus;
        QVERIFY(bus.isRunning());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(withoutAccessibilityBus), QStringLiteral("1"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* name : {"DISPLAY", "AT_SPI_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"})
            environment.remove(QString::fromLatin1(name));
        QProcess copy;
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("nothingWithoutTheAccessibilityBus")});
        QVERIFY(copy.waitForFinished(120000));
        const QString output = QString::fromUtf8(copy.readAll());
        QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("PASS   : tst_AccessibilityPreparation::"
                                               "nothingWithoutTheAccessibilityBus()")),
                 qPrintable(output));
    }
};

ORVO_TEST_MAIN(tst_AccessibilityPreparation)
#include "tst_AccessibilityPreparation.moc"
