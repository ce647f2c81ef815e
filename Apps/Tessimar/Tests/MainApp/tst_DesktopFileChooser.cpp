#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <MainApp/Platform/DesktopFileChooser.h>

using namespace OrvoKeyboard;

namespace {

void write(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

// When the program asks Qt for the desktop portal's file chooser: read from the portal's installed
// service and backend files in folders of the test's own, as a desktop installs them.
class tst_DesktopFileChooser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void prefersPortal_data() {
        QTest::addColumn<bool>("service");
        QTest::addColumn<QByteArray>("backend");
        QTest::addColumn<QString>("environmentTheme");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("prefers");
        const QByteArray gtk(
            "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gtk\n"
            "Interfaces=org.freedesktop.impl.portal.FileChooser;org.freedesktop.impl.portal.Print;\n"
            "UseIn=gnome\n");
        const QByteArray screenshotOnly("[portal]\nDBusName=org.example.portal\n"
                                        "Interfaces=org.freedesktop.impl.portal.Screenshot;\n");
        const QByteArray otherGroup("[other]\nInterfaces=org.freedesktop.impl.portal.FileChooser;\n"
                                    "[portal]\nInterfaces=org.freedesktop.impl.portal.Screenshot;\n");
        QTest::addRow("the portal with a file chooser backend")
            << true << gtk << "" << QStringList{"OrvoKeyboard"} << true;
        QTest::addRow("the portal without a backend")
            << true << QByteArray() << "" << QStringList{"OrvoKeyboard"} << false;
        QTest::addRow("a backend without a file chooser")
            << true << screenshotOnly << "" << QStringList{"OrvoKeyboard"} << false;
        QTest::addRow("a file chooser outside the portal group")
            << true << otherGroup << "" << QStringList{"OrvoKeyboard"} << false;
        QTest::addRow("a backend without the portal service")
            << false << gtk << "" << QStringList{"OrvoKeyboard"} << false;
        QTest::addRow("a theme named in the environment")
            << true << gtk << "gtk3" << QStringList{"OrvoKeyboard"} << false;
        QTest::addRow("a theme named on the command line")
            << true << gtk << "" << QStringList{"OrvoKeyboard", "-platformtheme", "gtk3"} << false;
        QTest::addRow("a theme named with two dashes")
            << true << gtk << "" << QStringList{"OrvoKeyboard", "--platformtheme", "gtk3"} << false;
    }
    void prefersPortal() {
        QFETCH(bool, service);
        QFETCH(QByteArray, backend);
        QFETCH(QString, environmentTheme);
        QFETCH(QStringList, arguments);
        QFETCH(bool, prefers);
        QTemporaryDir home;
        QTemporaryDir system;
        // The service in the user's folder, the backend in the system's: the two are looked for apart.
        if (service)
            write(home.filePath(QStringLiteral("dbus-1/services/org.freedesktop.portal.Desktop.service")),
                  "[D-BUS "
                  "Service]\nName=org.freedesktop.portal.Desktop\nExec=/usr/libexec/xdg-desktop-portal\n");
        if (!backend.isEmpty())
            write(system.filePath(QStringLiteral("xdg-desktop-portal/portals/backend.portal")), backend);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/nonexistent:") + system.path());
        if (!environmentTheme.isEmpty())
            environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), environmentTheme);
        QCOMPARE(DesktopFileChooser::prefersPortal(environment, arguments), prefers);
    }

    void dataFolders_data() {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QStringList>("folders");
        QTest::addRow("defaults") << QStringList{"HOME=/home/user"}
                                  << QStringList{"/home/user/.local/share", "/usr/local/share", "/usr/share"};
        QTest::addRow("both named") << QStringList{"HOME=/home/user", "XDG_DATA_HOME=/data",
                                                   "XDG_DATA_DIRS=/a:/b"}
                                    << QStringList{"/data", "/a", "/b"};
    }
    void dataFolders() {
        QFETCH(QStringList, variables);
        QFETCH(QStringList, folders);
        QProcessEnvironment environment;
        for (const QString& variable : variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0),
                               variable.section(QLatin1Char('='), 1));
        QCOMPARE(DesktopFileChooser::dataFolders(environment), folders);
    }
};

ORVO_TEST_MAIN(tst_DesktopFileChooser)
#include "tst_DesktopFileChooser.moc"
