#pragma once

#include "ManualTimeouts.h"
#include "StatsServiceFixture.h"
#include "StoreTestSupport.h"

#include <Shared/Charts/ChartDataSource.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TestSupport/Await.h>

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>
#include <QTimeZone>
#include <QUuid>

#include <MainApp/Views/Dashboard/DashboardPageViewModel.h>
#include <MainApp/Views/Root/LinuxSidebarTabState.h>
#include <memory>

// The dashboard's world in one piece: a personal store in a real SQLite file with the statistics service
// on it, the window's sidebar state (the chart data source and the chosen day), an in-process
// notification center of its own, the main program's and a fake helper's channels on the session bus, a
// shortcut suite of its own, a clock the test sets and waits that end only when the test fires them.
// Days and hours are those of UTC.
struct DashboardFixture {
    explicit DashboardFixture(const QString& name) {
        StoreTestSupport::useTestIdentity(name + QString::number(QCoreApplication::applicationPid()));
        listening = stats.listen();
        stats.markConfigured(60);
        stats.make();
    }
    // Configures the statistics service as the program does; its lifetime totals are those of the
    // records saved by then.
    void start() { stats.configureAndSettle(OrvoKeyboard::LifetimeStatsPolicy::enabled(stats.store)); }
    ~DashboardFixture() {
        // Queries dropped mid-way still end on the pool; their frames go before the store.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    StatsServiceTesting::Fixture stats;
    bool listening = false;
    static inline const QDateTime startTime = QDateTime(QDate(2026, 5, 12), QTime(15, 30), Qt::UTC);
    QDateTime now = startTime;
    OrvoKeyboard::LinuxSidebarTabState tabState{now};
    OrvoKeyboard::LocalNotificationCenter notifications;
    ManualTimeouts timeouts;
    QString shortcutSuite =
        QStringLiteral("dashboard-shortcuts-") + QUuid::createUuid().toString(QUuid::Id128);

    OrvoKeyboard::ChartDataSource& source() { return *tabState.dashboardChartDataSource(); }

    OrvoKeyboard::DashboardPageViewModel::Collaborators collaborators() {
        OrvoKeyboard::DashboardPageViewModel::Collaborators page;
        page.stats = stats.service.get();
        page.context = stats.mainContext;
        page.tabState = &tabState;
        page.channel = stats.mainChannel.get();
        page.notifications = &notifications;
        page.defaults = stats.standard;
        page.shortcutSuite = shortcutSuite;
        page.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return timeouts.sleep(duration, token);
        };
        page.now = [this] { return now; };
        page.timeZone = QTimeZone::utc();
        page.feedback.variant = QStringLiteral("production");
        page.feedback.isPreview = false;
        return page;
    }
    // A page as the window makes it; with `settled` its start-up step and the loads it started have ended.
    std::unique_ptr<OrvoKeyboard::DashboardPageViewModel> page(bool isActive = true, bool settled = true) {
        auto made = std::make_unique<OrvoKeyboard::DashboardPageViewModel>(collaborators(), isActive);
        if (settled && isActive)
            settle(*made);
        return made;
    }
    void settle(const OrvoKeyboard::DashboardPageViewModel& page) {
        if (page.startUpTask())
            TestSupport::await(page.startUpTask()->finished());
        settleLoads();
    }
    void settleLoads() {
        if (source().chartTask())
            TestSupport::await(source().chartTask()->finished());
        if (source().voiceRestTask())
            TestSupport::await(source().voiceRestTask()->finished());
    }

    // Saves a dictation saved `secondsAgo` before now and lets a configured statistics service see it.
    std::shared_ptr<OrvoKeyboard::TranscriptionRecord> save(qint64 secondsAgo, double duration,
                                                            qint64 words = 10,
                                                            const QString& text = QStringLiteral("words"),
                                                            std::optional<QString> appName = std::nullopt) {
        auto record = std::make_shared<OrvoKeyboard::TranscriptionRecord>(
            QUuid::createUuid(), text, text, QStringLiteral("Direct"), std::nullopt, duration,
            QStringLiteral("dictation"), std::nullopt);
        record->createdAt = now.addSecs(-secondsAgo);
        record->wordCount = words;
        record->appName = std::move(appName);
        stats.save({record});
        if (stats.service->isConfigured())
            stats.service->refreshRecords();
        return record;
    }
    void saveShortcuts(const TessimarCore::ShortcutConfiguration& configuration) const {
        configuration.save(shortcutSuite);
    }

    // Sends a notification as the helper, then a sentinel, and waits until the sentinel arrived: what the
    // main program does with the first has happened by then.
    bool postAsHelper(const QString& name, const std::optional<QString>& object) {
        bool arrived = false;
        const QString sentinel = QStringLiteral("org.orvokeyboard.tests.dashboard.sentinel");
        const QMetaObject::Connection connection = QObject::connect(
            stats.mainChannel.get(), &OrvoKeyboard::InterProcessChannel::received, stats.mainChannel.get(),
            [&](const QString& received, const std::optional<QString>&, const QVariantMap&) {
                arrived = arrived || received == sentinel;
            });
        const bool posted = stats.helperChannel->post(name, object) && stats.helperChannel->post(sentinel);
        const bool done = posted && QTest::qWaitFor([&] { return arrived; });
        QObject::disconnect(connection);
        return done;
    }
};
