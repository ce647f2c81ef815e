#include <Shared/Support/DesktopSettingsLauncher.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QFile>
#include <QTest>

using OrvoKeyboard::DesktopSettingsLauncher;
using OrvoKeyboard::SettingsPane;

Q_DECLARE_METATYPE(SettingsPane)

// The desktop's settings program at the sound or accessibility page, which the helper opens for a
// permission it lacks and the main program opens when the microphone is denied.
class tst_DesktopSettingsLauncher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The settings programs are looked up on the PATH and started on their own.
    void settingsProgramOnThePath_data() {
        QTest::addColumn<SettingsPane>("pane");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("arguments");
        QTest::newRow("sound, GNOME") << SettingsPane::microphone << "gnome-control-center"
                                      << "sound";
        QTest::newRow("sound, volume control only") << SettingsPane::microphone << "pavucontrol"
                                                    << "--tab=4";
        QTest::newRow("accessibility, KDE") << SettingsPane::accessibility << "systemsettings"
                                            << "kcm_access";
    }
    void settingsProgramOnThePath() {
        QFETCH(SettingsPane, pane);
        QFETCH(QString, program);
        const QString folder = TestSupport::scratchPath(QStringLiteral("bin-") + QTest::currentDataTag());
        const QString record = folder + QStringLiteral("/started");
        QFile script(folder + QLatin1Char('/') + program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$@\" > '" + record.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", folder.toUtf8());
        const bool opened = DesktopSettingsLauncher::open(pane);
        qputenv("PATH", path);
        QVERIFY(opened);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(record) && QFile(record).size() > 0; }, 10000));
        QFile started(record);
        QVERIFY(started.open(QIODevice::ReadOnly));
        QTEST(QString::fromUtf8(started.readAll().trimmed()), "arguments");
    }

    void noSettingsProgramOpensNothing() {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", TestSupport::scratchPath(QStringLiteral("empty-bin")).toUtf8());
        const bool opened = DesktopSettingsLauncher::open(SettingsPane::accessibility);
        qputenv("PATH", path);
        QVERIFY(!opened);
    }
};

ORVO_TEST_MAIN(tst_DesktopSettingsLauncher)
#include "tst_DesktopSettingsLauncher.moc"
