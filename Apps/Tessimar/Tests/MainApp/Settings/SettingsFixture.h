#pragma once

#include "ProgramChannelPair.h"
#include "ScriptedKeyDetectionHelper.h"
#include "VirtualClock.h"

#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TestSupport/TestServices.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <MainApp/Services/TaskbarVisibilityController.h>
#include <MainApp/Views/Settings/SettingsViewModel.h>
#include <memory>

// The settings page's world: the program identity and both programs' channels of this test program (the
// helper's end a fake that notes every notice it hears, in order), the App Group suite and the standard
// defaults emptied, a taskbar that accepts or refuses as the test says, an autostart entry in the test's
// own folder, and openers that only note what they were asked to open. One per test program: the shared
// suite is the process's, named after the identity.
struct SettingsFixture {
    explicit SettingsFixture(const QString& name)
        : channels(name)
        , autostartPath(TestSupport::scratchPath(name) + QStringLiteral("/autostart/settings.desktop")) {
        QObject::connect(&channels.helper, &OrvoKeyboard::InterProcessChannel::received, &channels.helper,
                         [this](const QString& notice, const std::optional<QString>& object,
                                const QVariantMap& info) { heard.append(describe(notice, object, info)); });
    }

    // "queryPermissionStatus", "command reloadShortcutConfiguration", "command dockVisibilityChanged true".
    static QString describe(const QString& notice, const std::optional<QString>& object,
                            const QVariantMap& info) {
        QString text = notice.section(QLatin1Char('.'), -1);
        if (object)
            text += QLatin1Char(' ') + *object;
        if (info.contains(QStringLiteral("command")))
            text += QLatin1Char(' ') + info.value(QStringLiteral("command")).toString();
        if (info.contains(QStringLiteral("showsInDock")))
            text +=
                QLatin1Char(' ') +
                QString::fromLatin1(info.value(QStringLiteral("showsInDock")).toBool() ? "true" : "false");
        return text;
    }

    // Empties both suites and forgets what was heard (also what was still on its way) and opened.
    void reset() {
        heardByHelper();
        for (const auto& defaults :
             {OrvoKeyboard::AppConfig::sharedDefaults(), OrvoKeyboard::AppConfig::standardDefaults()}) {
            defaults->synchronize();
            for (const QString& key : defaults->keys())
                defaults->removeObject(key);
        }
        QFile::remove(autostartPath);
        heard.clear();
        opened.clear();
        appearances.clear();
        accessibilityOpened = 0;
        taskbarAccepts = true;
        policy = OrvoKeyboard::TaskbarVisibilityController::Policy::regular;
    }

    OrvoKeyboard::SettingsViewModel::Collaborators collaborators() {
        OrvoKeyboard::SettingsViewModel::Collaborators made;
        made.mode = OrvoKeyboard::AppRuntime::Mode::unitTest;
        made.channel = &channels.mainProgram;
        made.taskbar = &taskbar;
        made.applyAppearance = [this](const QString& appearance) { appearances.append(appearance); };
        made.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        made.openAccessibilitySettings = [this] {
            ++accessibilityOpened;
            return true;
        };
        made.autostart =
            OrvoKeyboard::XdgAutostartEntry(autostartPath, QStringLiteral("OrvoKeyboard"),
                                            QStringLiteral("/opt/orvo keyboard/bin/OrvoKeyboard"));
        made.keyDetection.transport = keyDetection;
        made.keyDetection.now = [this] { return clock.seconds(); };
        made.keyDetection.sleep = [this](std::chrono::milliseconds duration,
                                         CommonKit::CancellationToken token) {
            return clock.sleep(duration, std::move(token));
        };
        made.recorderSleep = made.keyDetection.sleep;
        made.restart.quit = [] { QFAIL("the program was asked to quit"); };
        return made;
    }

    // Everything the fake helper heard up to now: a sentinel posted after the page's notices on the same
    // connection arrives after them.
    QStringList heardByHelper() {
        const QString sentinel = QStringLiteral("org.orvokeyboard.tests.settings.sentinel");
        const qsizetype before = heard.size();
        channels.mainProgram.post(sentinel);
        if (!QTest::qWaitFor(
                [&] { return heard.size() > before && heard.last() == QStringLiteral("sentinel"); }))
            return {QStringLiteral("<the sentinel did not arrive>")};
        heard.removeLast();
        return heard;
    }
    qsizetype reloadsHeard() {
        return heardByHelper().count(QStringLiteral("command reloadShortcutConfiguration"));
    }
    // Sends the helper's permission answer and waits until the page's channel passed it on.
    bool helperReports(const QString& status) {
        bool delivered = false;
        const auto connection = QObject::connect(
            &channels.mainProgram, &OrvoKeyboard::InterProcessChannel::received, &channels.mainProgram,
            [&](const QString& notice, const std::optional<QString>& object, const QVariantMap&) {
                delivered = notice == OrvoKeyboard::AppConfig::permissionStatusNotification() &&
                            object.value_or(QString()) == status;
            });
        channels.helper.post(OrvoKeyboard::AppConfig::permissionStatusNotification(), status);
        const bool arrived = QTest::qWaitFor([&] { return delivered; });
        QObject::disconnect(connection);
        return arrived;
    }

    // The configuration stored in the App Group suite, as compact JSON; empty when none is stored.
    static QByteArray storedShortcuts() {
        const auto shared = OrvoKeyboard::AppConfig::sharedDefaults();
        shared->synchronize();
        const std::optional<QByteArray> data = shared->data(QStringLiteral("ShortcutConfiguration"));
        return data ? QJsonDocument::fromJson(*data).toJson(QJsonDocument::Compact) : QByteArray();
    }
    static QByteArray json(const TessimarCore::ShortcutConfiguration& configuration) {
        return QJsonDocument(configuration.toJson()).toJson(QJsonDocument::Compact);
    }

    ProgramChannelPair channels;
    QString autostartPath;
    QStringList heard;
    QList<QUrl> opened;
    QStringList appearances;
    int accessibilityOpened = 0;
    bool taskbarAccepts = true;
    OrvoKeyboard::TaskbarVisibilityController::Policy policy =
        OrvoKeyboard::TaskbarVisibilityController::Policy::regular;
    OrvoKeyboard::TaskbarVisibilityController taskbar{
        OrvoKeyboard::AppConfig::sharedDefaults(), [this] { return policy; },
        [this](OrvoKeyboard::TaskbarVisibilityController::Policy wanted) {
            if (taskbarAccepts)
                policy = wanted;
            return taskbarAccepts;
        }};
    VirtualClock clock;
    std::shared_ptr<ScriptedKeyDetectionHelper> keyDetection =
        std::make_shared<ScriptedKeyDetectionHelper>(clock);
};
