#include <CommonKit/BundleInfo.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/MainAppLaunchCommand.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/ManagedWindowLog.h>
#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/XTestInput.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>

#include <X11/keysym.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;

namespace {

constexpr int limit = 60'000;

// What the data folder is made into before the program starts.
enum class Fault { readOnly, full, fullOfFiles, permissionDenied, storeIsAFolder };
// Which folder on the way to the store's the window names: the one at fault, which exists.
enum class Named { dataFolder, storeFolder };
// How the user ends the program once the window shows.
enum class Ending { quitButton, escape, desktop };
// How the user asks a running program for its window again.
enum class Asked { secondStart, helperMenu };

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(limit) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A file system of `bytes` mounted at `path` for the program's data, unmounted with this. Root ignores a
// folder's mode, so a read-only folder is a read-only mount, and a full one a full file system.
struct DataMount {
    QString path;
    bool mounted = false;

    // `inodes`: how many files and folders it holds, its root among them; none: as many as tmpfs gives.
    DataMount(QString folder, qint64 bytes, std::optional<int> inodes = std::nullopt)
        : path(std::move(folder)) {
        QString options = QStringLiteral("size=%1,mode=0700").arg(bytes);
        if (inodes)
            options += QStringLiteral(",nr_inodes=%1").arg(*inodes);
        mounted = QDir().mkpath(path) && run(QStringLiteral("mount"),
                                             {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                              QStringLiteral("-o"), options, QStringLiteral("tmpfs"), path});
    }
    ~DataMount() {
        if (mounted)
            run(QStringLiteral("umount"), {QStringLiteral("--lazy"), path});
    }
    bool makeReadOnly() const {
        return run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), path});
    }
    // Writes one file until the file system takes no more.
    bool fill() const {
        const QByteArray name = QFile::encodeName(path + QStringLiteral("/filler"));
        const int descriptor = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return false;
        const QByteArray block(4096, 'x');
        bool full = false;
        while (!full) {
            const ssize_t written = ::write(descriptor, block.constData(), size_t(block.size()));
            full = written < 0 && errno == ENOSPC;
            if (written < 0 && !full)
                break;
        }
        ::close(descriptor);
        return full;
    }
};

QString mainName() {
    return InterProcessChannel::busName(InterProcessChannel::Role::mainApplication);
}

bool ownsName(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
}

// `key` filled with the product's name, in `language`.
QString textIn(const QString& language, const QString& key) {
    TessimarCore::LocalizedStrings::setLanguage(language);
    const auto english =
        qScopeGuard([] { TessimarCore::LocalizedStrings::setLanguage(QStringLiteral("en")); });
    return TessimarCore::LocalizedStrings::localized(key, {AppConfig::productName()});
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Named)
Q_DECLARE_METATYPE(Ending)

namespace {

// OrvoKeyboard on a data folder made faulty in the test's home, started as often as a test asks, and what
// its window should say.
struct FaultyStart {
    QString home;
    QString data;
    // The store's folder under the data folder, named without making it.
    QString storeFolder;
    QStringList launch{QStringLiteral(ORVO_MAIN_PROGRAM)};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::optional<DataMount> mount;

    FaultyStart(const QString& name, Fault fault, const QString& language, const QString& display) {
        home = TestSupport::scratchPath(QStringLiteral("store-open-failure-%1").arg(name));
        const QString config = home + QStringLiteral("/.config");
        data = home + QStringLiteral("/.local/share");
        QVERIFY(QDir().mkpath(config));
        // The program's interface language, in the suite both programs share.
        CommonSettings::UserDefaults shared(config + QStringLiteral("/OrvoKeyboard/") +
                                            AppConfig::appGroupId() + QStringLiteral(".conf"));
        shared.set(language, AppConfig::selectedLanguageKey);
        shared.synchronize();
        const CommonKit::BundleInfo before = CommonKit::BundleInfo::main();
        CommonKit::BundleInfo::setMain(OrvoKeyboard::ProgramBundleInfo::builtIn(
            OrvoKeyboard::ProgramBundleInfo::Program::mainApplication));
        storeFolder = data + QLatin1Char('/') + AppConfig::storageBundleId() + QStringLiteral("/Database");
        CommonKit::BundleInfo::setMain(before);

        switch (fault) {
        case Fault::readOnly:
            mount.emplace(data, 1 << 20);
            QVERIFY(mount->mounted);
            QVERIFY(mount->makeReadOnly());
            break;
        case Fault::full:
            mount.emplace(data, 256 * 1024);
            QVERIFY(mount->mounted);
            QVERIFY(mount->fill());
            break;
        case Fault::fullOfFiles:
            // Room for its root and the filler alone: not even a folder can be made there.
            mount.emplace(data, 256 * 1024, 2);
            QVERIFY(mount->mounted);
            QVERIFY(mount->fill());
            break;
        case Fault::permissionDenied:
            // Another user's folder, and the program run without root's right to override a folder's mode.
            QVERIFY(QDir().mkpath(data));
            QCOMPARE(::chown(QFile::encodeName(data).constData(), 65534, 65534), 0);
            QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0755), 0);
            launch = QStringList{QStringLiteral("setpriv"),
                                 QStringLiteral("--bounding-set=-dac_override,-dac_read_search,-fowner")} +
                     launch;
            break;
        case Fault::storeIsAFolder:
            QVERIFY(QDir().mkpath(storeFolder + QStringLiteral("/OrvoKeyboard.sqlite")));
            QVERIFY(
                QFile(storeFolder + QStringLiteral("/OrvoKeyboard.sqlite/kept")).open(QIODevice::WriteOnly));
            break;
        }

        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        environment.remove(QStringLiteral("ORVO_UNIT_TEST"));
        // As the other tests of the real programs: what a whole program leaves at its end is not what
        // this test looks for (fontconfig keeps its parsed configuration past it).
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                               QStringLiteral(":detect_leaks=0"));
    }

    QString folder(Named named) const { return named == Named::dataFolder ? data : storeFolder; }

    std::unique_ptr<QProcess> start() const {
        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(environment);
        QStringList arguments = launch;
        const QString command = arguments.takeFirst();
        program->start(command, arguments);
        return program;
    }
};

// The window of `program` as a screen reader reads it, once it names `title` and `folder`; false when the
// program ended first or the time ran out, with what it showed in `nodes`.
bool waitForWindow(QProcess& program, const QString& title, const QString& folder,
                   QList<TestSupport::AccessibleApplication::Node>& nodes) {
    const auto shows = [&] {
        bool titled = false;
        bool named = false;
        for (const auto& node : nodes) {
            titled = titled || node.name == title;
            named = named || node.name == folder;
        }
        return titled && named;
    };
    return QTest::qWaitFor(
               [&] {
                   nodes = TestSupport::AccessibleApplication(program.processId()).nodes();
                   return shows() || program.state() == QProcess::NotRunning;
               },
               limit) &&
           shows();
}

QString describeEnd(QProcess& program, const QList<TestSupport::AccessibleApplication::Node>& nodes) {
    return program.state() == QProcess::NotRunning
               ? QStringLiteral("ended, status %1 (%2)")
                     .arg(program.exitCode())
                     .arg(program.exitStatus() == QProcess::CrashExit ? "crash" : "exit")
               : TestSupport::AccessibleApplication::describe(nodes);
}

// The program ends with status 1 (never an abort), owning no bus name and with no helper.
void endsWithStoreFailure(QProcess& program) {
    QVERIFY(program.waitForFinished(limit));
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors.right(6000)));
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(!errors.contains(QLatin1String("Fatal")) && !errors.contains(QLatin1String("Sanitizer")),
             qPrintable(errors.right(4000)));
    QVERIFY(!ownsName(mainName()));
    QVERIFY(TestSupport::HelperEndToEnd::runningHelpers().isEmpty());
}

} // namespace

// The real OrvoKeyboard started on a data folder it cannot keep its store in, on a display of the test's
// own: instead of its main window it shows a small window that names the folder at fault (the nearest one
// on the way to the store's that exists) and why it takes no writes, in the user's language, and ends with
// status 1 (never an abort) once the user quits, presses Escape or the desktop ends it. A second start, or
// the menu of a helper already running, brings that window forward. No helper is started, and nothing in
// the folder is touched.
class tst_StoreOpenFailure : public QObject {
    Q_OBJECT

    TestSupport::PrivateXDisplay& display = TestSupport::PrivateXDisplay::forThisProgram();

    static void stopOnFailure(QProcess& program) {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(limit);
        }
        if (QTest::currentTestFailed())
            qWarning("%s", program.readAllStandardError().right(4000).constData());
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::AccessibilityBus);
        QVERIFY(display.isRunning());
    }

    void aWindowSaysWhyAndTheProgramEnds_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("messageKey");
        QTest::addColumn<Named>("named");
        QTest::addColumn<Ending>("ending");
        QTest::addRow("a read-only folder, in English, quit")
            << Fault::readOnly << "en"
            << "storeOpenFailure.readOnly %@" << Named::dataFolder << Ending::quitButton;
        QTest::addRow("a read-only folder, in Japanese, Escape")
            << Fault::readOnly << "ja"
            << "storeOpenFailure.readOnly %@" << Named::dataFolder << Ending::escape;
        // tmpfs makes folders on a full disk: the store's folder is there, and full.
        QTest::addRow("a full disk, in Korean, quit")
            << Fault::full << "ko"
            << "storeOpenFailure.full %@" << Named::storeFolder << Ending::quitButton;
        QTest::addRow("a full disk, in English, ended by the desktop")
            << Fault::full << "en"
            << "storeOpenFailure.full %@" << Named::storeFolder << Ending::desktop;
        QTest::addRow("a disk too full for a folder, in English, quit")
            << Fault::fullOfFiles << "en"
            << "storeOpenFailure.full %@" << Named::dataFolder << Ending::quitButton;
        QTest::addRow("a folder the user may not write in, in Chinese, quit")
            << Fault::permissionDenied << "zh-Hans"
            << "storeOpenFailure.permissionDenied %@" << Named::dataFolder << Ending::quitButton;
        QTest::addRow("a folder where the store should be, in Traditional Chinese, quit")
            << Fault::storeIsAFolder << "zh-Hant"
            << "storeOpenFailure.unopenable %@" << Named::storeFolder << Ending::quitButton;
    }
    void aWindowSaysWhyAndTheProgramEnds() {
        QFETCH(Fault, fault);
        QFETCH(QString, language);
        QFETCH(QString, messageKey);
        QFETCH(Named, named);
        QFETCH(Ending, ending);
        const FaultyStart start(QString::fromUtf8(QTest::currentDataTag()), fault, language, display.name());
        if (QTest::currentTestFailed())
            return;
        const QString folder = start.folder(named);
        const std::unique_ptr<QProcess> program = start.start();
        QVERIFY(program->waitForStarted(limit));
        const auto stop = qScopeGuard([&] { stopOnFailure(*program); });

        const QString title = textIn(language, QStringLiteral("storeOpenFailure.title %@"));
        const QString message = textIn(language, messageKey);
        const QString quit = textIn(language, QStringLiteral("common.quit"));
        QVERIFY(title != message);
        QList<TestSupport::AccessibleApplication::Node> nodes;
        QVERIFY2(waitForWindow(*program, title, folder, nodes), qPrintable(describeEnd(*program, nodes)));
        QVERIFY(QFileInfo(folder).isDir());
        const auto names = [&] {
            QStringList shown;
            for (const auto& node : nodes)
                shown.append(node.name);
            return shown;
        };
        QVERIFY2(names().contains(message), qPrintable(TestSupport::AccessibleApplication::describe(nodes)));
        // Nothing else of the program shows: no main window behind it, no helper.
        QVERIFY(std::none_of(nodes.begin(), nodes.end(), [](const auto& node) {
            return node.role == QLatin1String("frame") && node.name == AppConfig::productName();
        }));
        QVERIFY(TestSupport::HelperEndToEnd::runningHelpers().isEmpty());

        TestSupport::XTestInput user(display.name());
        switch (ending) {
        case Ending::quitButton: {
            std::optional<QPoint> at;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return (at = TestSupport::AccessibleApplication(program->processId())
                                     .middleOf(quit, QStringLiteral("push button")))
                        .has_value();
                },
                limit));
            user.movePointer(*at);
            user.click(1);
            break;
        }
        case Ending::escape:
            QVERIFY(QTest::qWaitFor(
                [&] { return TestSupport::AccessibleApplication(program->processId()).hasActiveWindow(); },
                limit));
            user.tap(XK_Escape);
            break;
        case Ending::desktop:
            ::kill(pid_t(program->processId()), SIGTERM);
            break;
        }
        endsWithStoreFailure(*program);
        if (fault == Fault::storeIsAFolder) {
            QVERIFY(QFileInfo(folder + QStringLiteral("/OrvoKeyboard.sqlite")).isDir());
            QVERIFY(QFileInfo::exists(folder + QStringLiteral("/OrvoKeyboard.sqlite/kept")));
        }
    }

    void aSecondAskBringsTheWindowForward_data() {
        QTest::addColumn<Asked>("asked");
        QTest::addRow("a second start") << Asked::secondStart;
        QTest::addRow("the helper's menu") << Asked::helperMenu;
    }
    // The user minimised the window and asks for the program again: from a menu or a terminal, where the
    // second start ends at once with status 0, or from the menu of a helper that was already running. The
    // window comes back, active, where Escape still quits.
    void aSecondAskBringsTheWindowForward() {
        QFETCH(Asked, asked);
        QVERIFY2(display.startWindowManager(), qPrintable(display.windowManagerFailure()));
        const auto withoutWindowManager = qScopeGuard([this] { display.stopWindowManager(); });
        TestSupport::ManagedWindowLog windows(display.name());
        QVERIFY(windows.isConnected());
        const FaultyStart start(QStringLiteral("second-start"), Fault::readOnly, QStringLiteral("en"),
                                display.name());
        if (QTest::currentTestFailed())
            return;
        const std::unique_ptr<QProcess> program = start.start();
        QVERIFY(program->waitForStarted(limit));
        const auto stop = qScopeGuard([&] { stopOnFailure(*program); });
        const QString title = textIn(QStringLiteral("en"), QStringLiteral("storeOpenFailure.title %@"));
        QList<TestSupport::AccessibleApplication::Node> nodes;
        QVERIFY2(waitForWindow(*program, title, start.data, nodes), qPrintable(describeEnd(*program, nodes)));
        QVERIFY(QTest::qWaitFor([&] { return windows.isShown(title); }, limit));

        QVERIFY(windows.minimize(title));
        QVERIFY(QTest::qWaitFor([&] { return windows.isMinimized(title); }, limit));
        QVERIFY(QTest::qWaitFor(
            [&] { return !TestSupport::AccessibleApplication(program->processId()).hasActiveWindow(); },
            limit));
        if (asked == Asked::secondStart) {
            const std::unique_ptr<QProcess> second = start.start();
            QVERIFY(second->waitForFinished(limit));
            QCOMPARE(second->exitStatus(), QProcess::NormalExit);
            QCOMPARE(second->exitCode(), 0);
        } else {
            InterProcessChannel helper(InterProcessChannel::Role::helperApplication);
            QVERIFY(helper.isRegistered());
            OrvoKeyboard::MainAppLaunchCommand open;
            open.id = QUuid::createUuid();
            open.source = QStringLiteral("status_menu");
            open.createdAt = QDateTime::currentDateTimeUtc();
            QVERIFY(helper.post(AppConfig::commandNotification(), std::nullopt, open.userInfo()));
            QVERIFY(QTest::qWaitFor([&] { return !windows.isMinimized(title); }, limit));
        }
        QVERIFY(QTest::qWaitFor([&] { return !windows.isMinimized(title); }, limit));
        QVERIFY(QTest::qWaitFor(
            [&] { return TestSupport::AccessibleApplication(program->processId()).hasActiveWindow(); },
            limit));

        TestSupport::XTestInput(display.name()).tap(XK_Escape);
        endsWithStoreFailure(*program);
    }
};

ORVO_TEST_MAIN(tst_StoreOpenFailure)
#include "tst_StoreOpenFailure.moc"
