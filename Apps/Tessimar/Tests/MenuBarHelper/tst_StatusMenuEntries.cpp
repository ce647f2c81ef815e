#include <Shared/InterProcess/MenuBarUpdateState.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <Views/StatusMenuEntry.h>

using OrvoKeyboard::MenuBarUpdateState;
using OrvoKeyboardHelper::StatusMenuEntry;
using Command = OrvoKeyboard::MainAppLaunchCommand::Command;

Q_DECLARE_METATYPE(std::optional<MenuBarUpdateState>)

// The status menu's entries as they are built at each opening, from the main program's update record.
class tst_StatusMenuEntries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void menu() {
        const QList<StatusMenuEntry> entries =
            StatusMenuEntry::entries(QStringLiteral("production"), std::nullopt);
        QStringList titles;
        QList<std::optional<Command>> commands;
        QStringList shortcuts;
        for (const StatusMenuEntry& entry : entries) {
            titles.append(entry.kind == StatusMenuEntry::Kind::separator ? QStringLiteral("-") : entry.title);
            commands.append(entry.command);
            shortcuts.append(entry.shortcut);
            QVERIFY(entry.enabled);
        }
        QCOMPARE(titles, (QStringList{"Open OrvoKeyboard", "-", "Dashboard", "History", "Dictionary",
                                      QStringLiteral("Settings") + QChar(0x2026), "-", "Check for Updates",
                                      "-", "Quit"}));
        QCOMPARE(commands, (QList<std::optional<Command>>{
                               Command::showMainWindow, std::nullopt, Command::showDashboard,
                               Command::showHistory, Command::showDictionary, Command::showSettings,
                               std::nullopt, Command::checkForUpdates, std::nullopt, std::nullopt}));
        QCOMPARE(shortcuts, (QStringList{"", "", "", "", "", "Ctrl+,", "", "", "", "Ctrl+Q"}));
        QCOMPARE(entries.last().kind, StatusMenuEntry::Kind::quit);
    }

    void applicationName_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("name");
        QTest::newRow("production") << "production"
                                    << "OrvoKeyboard";
        QTest::newRow("alpha") << "alpha" << QStringLiteral("OrvoKeyboard.α");
        QTest::newRow("beta") << "beta"
                              << "OrvoKeyboard Beta";
    }
    void applicationName() {
        QFETCH(QString, variant);
        QFETCH(QString, name);
        QCOMPARE(StatusMenuEntry::applicationName(variant), name);
        QCOMPARE(StatusMenuEntry::entries(variant, std::nullopt).first().title,
                 QStringLiteral("Open ") + name);
    }

    void updateEntry_data() {
        QTest::addColumn<std::optional<MenuBarUpdateState>>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        const auto state = [](bool canCheck, bool isChecking, std::optional<QString> version) {
            return std::optional(MenuBarUpdateState{42, canCheck, isChecking, std::move(version)});
        };
        QTest::newRow("no record") << std::optional<MenuBarUpdateState>() << "Check for Updates" << true;
        QTest::newRow("idle") << state(true, false, std::nullopt) << "Check for Updates" << true;
        QTest::newRow("cannot check") << state(false, false, std::nullopt) << "Check for Updates" << false;
        QTest::newRow("checking") << state(true, true, std::nullopt) << "Checking for Updates" << false;
        QTest::newRow("checking with a version")
            << state(true, true, QStringLiteral("2.1")) << "Checking for Updates" << false;
        QTest::newRow("available") << state(true, false, QStringLiteral("2.1")) << "Update to 2.1" << true;
        QTest::newRow("available, cannot check")
            << state(false, false, QStringLiteral("2.1")) << "Update to 2.1" << false;
    }
    void updateEntry() {
        QFETCH(std::optional<MenuBarUpdateState>, state);
        const StatusMenuEntry entry = StatusMenuEntry::updateEntry(state);
        QTEST(entry.title, "title");
        QTEST(entry.enabled, "enabled");
        QCOMPARE(entry.command, std::optional(Command::checkForUpdates));
        QCOMPARE(StatusMenuEntry::entries(QStringLiteral("production"), state).at(7), entry);
    }
};

ORVO_TEST_MAIN(tst_StatusMenuEntries)
#include "tst_StatusMenuEntries.moc"
