#include "OutputSessionUnderTest.h"

#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/RecordingAudioHelperRestartRequest.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <MainProgramLink/MainAppLink.h>
#include <Services/RecordingAudioHelperRestartRequester.h>
#include <State/MenuBarAppState.h>

using namespace OrvoKeyboardHelper;
using namespace OutputTesting;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;

// The request reaches the main program three ways: the flag it reads when it starts, the bus message a
// running one hears, and a launch when none runs; the helper then quits through its own termination path.
class tst_RecordingAudioHelperRestartRequester : public QObject {
    Q_OBJECT

    std::unique_ptr<InterProcessChannel> m_helper;

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        useIdentityOfItsOwn(QStringLiteral("restart"));
        m_helper = std::make_unique<InterProcessChannel>(InterProcessChannel::Role::helperApplication,
                                                         privateConnection(QStringLiteral("helper")));
        QVERIFY(m_helper->isRegistered());
    }

    void cleanup() {
        QFile::remove(stubMainAppLaunchesFile());
        AppConfig::sharedDefaults()->removeObject(OrvoKeyboard::RecordingAudioHelperRestartRequest::key);
        TestSupport::CapturingLog::uninstall();
    }

    void request_data() {
        QTest::addColumn<bool>("suiteWritable");
        QTest::addColumn<bool>("mainAppRuns");
        QTest::addColumn<bool>("mainAppFound");
        QTest::addColumn<int>("launches");
        QTest::addColumn<bool>("unpersistedLine");
        QTest::newRow("stored, none runs: launched") << true << false << true << 1 << false;
        QTest::newRow("stored, one runs: told only") << true << true << true << 0 << false;
        QTest::newRow("stored, none found") << true << false << false << 0 << false;
        QTest::newRow("not stored: nobody launched") << false << false << true << 0 << true;
        QTest::newRow("not stored, one runs: still told") << false << true << true << 0 << true;
    }
    void request() {
        QFETCH(bool, suiteWritable);
        QFETCH(bool, mainAppRuns);
        QFETCH(bool, mainAppFound);
        const auto log = TestSupport::CapturingLog::install();

        std::unique_ptr<InterProcessChannel> mainProgram;
        std::unique_ptr<QSignalSpy> heard;
        if (mainAppRuns) {
            mainProgram = std::make_unique<InterProcessChannel>(InterProcessChannel::Role::mainApplication,
                                                                privateConnection(QStringLiteral("main")));
            QVERIFY(mainProgram->isRegistered());
            heard = std::make_unique<QSignalSpy>(mainProgram.get(), &InterProcessChannel::received);
        }
        QCOMPARE(RecordingAudioHelperRestartRequester::mainAppOwnsItsBusName(), mainAppRuns);

        // A suite whose folder is a file: every write stays in memory and is never confirmed.
        const auto defaults =
            suiteWritable
                ? AppConfig::sharedDefaults()
                : std::make_shared<CommonSettings::UserDefaults>(QStringLiteral("/dev/null/unwritable.conf"));
        int quits = 0;
        RecordingAudioHelperRestartRequester requester({
            defaults,
            [this](const QString& name) { m_helper->post(name); },
            &RecordingAudioHelperRestartRequester::mainAppOwnsItsBusName,
            [mainAppFound]() -> std::optional<QUrl> {
                if (!mainAppFound)
                    return std::nullopt;
                return QUrl::fromLocalFile(QStringLiteral(ORVO_HELPER_STUB_MAIN_APP));
            },
            [&quits] { ++quits; },
        });
        requester.request();
        QCOMPARE(quits, 0); // a quarter of a second later, not at once
        QTRY_COMPARE(quits, 1);

        if (suiteWritable) {
            // The flag is in the suite's file, where the main program reads it.
            CommonSettings::UserDefaults reader(AppConfig::sharedDefaults()->filePath());
            QCOMPARE(reader.object(OrvoKeyboard::RecordingAudioHelperRestartRequest::key), QVariant(true));
        }
        if (heard) {
            QTRY_COMPARE(heard->size(), 1);
            QCOMPARE(heard->first().at(0).toString(), AppConfig::restartMenuBarHelperForAudioNotification());
            QVERIFY(!heard->first().at(1).value<std::optional<QString>>());
            QVERIFY(heard->first().at(2).toMap().isEmpty());
        }
        QFETCH(int, launches);
        if (launches > 0)
            QTRY_COMPARE(stubMainAppLaunches(), launches);
        else
            QCOMPARE(stubMainAppLaunches(), 0);
        QFETCH(bool, unpersistedLine);
        QCOMPARE(log->count(QStringLiteral("Unable to persist audio Helper restart request")),
                 unpersistedLine ? 1 : 0);
    }

    // A test program is not the helper, so nothing beside it counts; with no installed copy the
    // variable's executable is the one found, and only an executable file.
    void mainAppLocation_data() {
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("found");
        const QString stub = QStringLiteral(ORVO_HELPER_STUB_MAIN_APP);
        QTest::newRow("nothing named") << QString() << QString();
        QTest::newRow("stub named") << stub << stub;
        QTest::newRow("missing file") << stub + QStringLiteral(".missing") << QString();
        QTest::newRow("a folder") << QDir::tempPath() << QString();
    }
    void mainAppLocation() {
        QFETCH(QString, named);
        QFETCH(QString, found);
        qputenv(MainAppLink::mainAppExecutableVariable, named.toUtf8());
        const std::optional<QUrl> located = MainAppLink::findMainAppURL();
        qunsetenv(MainAppLink::mainAppExecutableVariable);
        QCOMPARE(located.has_value(), !found.isEmpty());
        if (located)
            QCOMPARE(located->toLocalFile(), found);
        QVERIFY(!MainAppLink::findMainAppInDerivedData());
    }

    // A main program that cannot be started leaves one error line; the helper still quits.
    void launchFailure() {
        const auto log = TestSupport::CapturingLog::install();
        const QString notRunnable = QDir::tempPath(); // a folder: nothing to execute
        int quits = 0;
        RecordingAudioHelperRestartRequester requester({
            AppConfig::sharedDefaults(),
            [](const QString&) {},
            [] { return false; },
            [notRunnable]() -> std::optional<QUrl> { return QUrl::fromLocalFile(notRunnable); },
            [&quits] { ++quits; },
        });
        requester.request();
        QTRY_COMPARE(quits, 1);
        QCOMPARE(
            log->countContaining(QStringLiteral("Failed to launch Main App for audio Helper recovery: ")), 1);
    }
};

ORVO_TEST_MAIN(tst_RecordingAudioHelperRestartRequester)
#include "tst_RecordingAudioHelperRestartRequester.moc"
