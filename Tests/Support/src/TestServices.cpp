#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace TestSupport {
namespace {

QString serviceName(Service service) {
    switch (service) {
    case Service::SessionBus:
        return QStringLiteral("dbus");
    case Service::SecretService:
        return QStringLiteral("keyring");
    case Service::PulseAudio:
        return QStringLiteral("pulse");
    case Service::XDisplay:
        return QStringLiteral("x11");
    case Service::AccessibilityBus:
        return QStringLiteral("atspi");
    }
    return {};
}

bool busNameRegistered(const QString& name) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(name).value();
}

bool harnessStarted(Service service) {
    const QStringList started =
        qEnvironmentVariable("ORVO_TEST_SERVICES").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return started.contains(serviceName(service));
}

std::unique_ptr<QTemporaryDir>& isolatedRoot() {
    static std::unique_ptr<QTemporaryDir> root;
    return root;
}

} // namespace

bool serviceAvailable(Service service) {
    if (!harnessStarted(service))
        return false;
    switch (service) {
    case Service::SessionBus:
        return QDBusConnection::sessionBus().isConnected();
    case Service::SecretService:
        return busNameRegistered(QStringLiteral("org.freedesktop.secrets"));
    case Service::AccessibilityBus:
        return busNameRegistered(QStringLiteral("org.a11y.Bus"));
    case Service::PulseAudio: {
        const QString server = qEnvironmentVariable("PULSE_SERVER");
        return server.startsWith(QLatin1String("unix:")) && QFileInfo::exists(server.mid(5));
    }
    case Service::XDisplay:
        return !qEnvironmentVariableIsEmpty("DISPLAY");
    }
    return false;
}

bool servicesRequired() {
    return qEnvironmentVariable("ORVO_REQUIRE_SERVICES") == QLatin1String("1");
}

QString missingServiceMessage(Service service) {
    return QStringLiteral("The %1 service is not running for this test; run the tests through scripts/test "
                          "(or Tests/Support/with-test-services ctest ...).")
        .arg(serviceName(service));
}

void isolateProcessEnvironment() {
    auto& root = isolatedRoot();
    if (root)
        return;
    const QString base = qEnvironmentVariableIsSet("ORVO_TEST_SCRATCH")
                             ? qEnvironmentVariable("ORVO_TEST_SCRATCH")
                             : QDir::tempPath();
    root = std::make_unique<QTemporaryDir>(base + QStringLiteral("/test-XXXXXX"));
    if (!root->isValid())
        qFatal("cannot create an isolated test folder under %s", qPrintable(base));
    const QString home = root->path() + QStringLiteral("/home");
    const QString tmp = root->path() + QStringLiteral("/tmp");
    QDir().mkpath(home + QStringLiteral("/.config"));
    QDir().mkpath(home + QStringLiteral("/.cache"));
    QDir().mkpath(home + QStringLiteral("/.local/share"));
    QDir().mkpath(home + QStringLiteral("/.local/state"));
    QDir().mkpath(tmp);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_STATE_HOME", (home + QStringLiteral("/.local/state")).toUtf8());
    qputenv("TMPDIR", tmp.toUtf8());
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    // Removed by the QTemporaryDir when the program exits normally.
    std::atexit([] { isolatedRoot().reset(); });
}

void useRuntimeFolderOfThisProgram() {
    const QString folder = scratchPath(QStringLiteral("runtime"));
    // A runtime folder is the user's alone; Qt refuses one that others may enter.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
}

QString scratchPath(const QString& name) {
    isolateProcessEnvironment();
    const QString path = isolatedRoot()->path() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return path;
}

} // namespace TestSupport
