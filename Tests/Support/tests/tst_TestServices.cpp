#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/TestMain.h>

#include <QProcess>

#include <X11/Xlib.h>
#include <optional>

// The harness itself: every service it promises answers a real client.
class tst_TestServices : public QObject {
    Q_OBJECT

    static QString run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.start(program, arguments);
        if (!input.isNull()) {
            process.write(input);
            process.closeWriteChannel();
        }
        if (!process.waitForFinished(10'000) || process.exitCode() != 0)
            return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private Q_SLOTS:
    void secretServiceStoresAndReads() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        QCOMPARE(run(QStringLiteral("secret-tool"),
                     {QStringLiteral("store"), QStringLiteral("--label=harness"), QStringLiteral("harness"),
                      QStringLiteral("probe")},
                     "value"),
                 QString());
        QCOMPARE(run(QStringLiteral("secret-tool"),
                     {QStringLiteral("lookup"), QStringLiteral("harness"), QStringLiteral("probe")}),
                 QStringLiteral("value"));
    }

    void pulseAudioHasTheTestMicrophone() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        const QString sources = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                                              QStringLiteral("sources")});
        QVERIFY2(sources.contains(QStringLiteral("testmic")), qPrintable(sources));
        QVERIFY(QFile::exists(qEnvironmentVariable("ORVO_TEST_SPEECH_WAV")));
    }

    void displayAnswers() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::XDisplay);
        QVERIFY(run(QStringLiteral("xdpyinfo"), {}).contains(QStringLiteral("XInputExtension")));
    }

    // A client that connects as the last one leaves is served, on the harness's display as on one of the
    // program's own: the next test's first client comes right after the last one of the test before.
    void aDisplayServesTheClientAfterTheLast_data() {
        QTest::addColumn<bool>("programsOwn");
        QTest::addRow("the harness's display") << false;
        QTest::addRow("a display of the program's own") << true;
    }
    void aDisplayServesTheClientAfterTheLast() {
        QFETCH(bool, programsOwn);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::XDisplay);
        std::optional<TestSupport::PrivateXDisplay> own;
        if (programsOwn)
            own.emplace();
        const QByteArray name = own ? own->name().toLocal8Bit() : qgetenv("DISPLAY");
        QVERIFY(!own || own->isRunning());
        int refused = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            Display* display = XOpenDisplay(name.constData());
            if (!display) {
                ++refused;
                continue;
            }
            XSync(display, False);
            XCloseDisplay(display);
        }
        QCOMPARE(refused, 0);
    }

    void accessibilityBusIsEnabled() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::AccessibilityBus);
        const QString enabled =
            run(QStringLiteral("busctl"), {QStringLiteral("--user"), QStringLiteral("get-property"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
        QCOMPARE(enabled.trimmed(), QStringLiteral("b true"));
    }
};

ORVO_TEST_MAIN(tst_TestServices)
#include "tst_TestServices.moc"
