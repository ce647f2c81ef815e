#include "Dashboard/DashboardFixture.h"
#include "SignInHarness.h"

#include <CommonAuth/FeedbackClient.h>
#include <CommonUI/CommonUI.h>
#include <CommonUI/Tokens.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/StandInBackEnd.h>

#include <QApplication>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <MainApp/Views/MainAppViews.h>

using namespace OrvoKeyboard;
using TestSupport::findItem;
using TestSupport::findItems;
using TestSupport::isShown;
using TestSupport::StandInReply;

namespace {

TestSupport::PrivateXDisplay* display = nullptr;

QString localized(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key));
}

QJsonObject storedFeedback() {
    return {{"id", "f1"},          {"user_id", "u1"},  {"title", "t"},      {"content", "c"},
            {"category", "other"}, {"status", "open"}, {"created_at", "x"}, {"updated_at", "y"}};
}

// What a row does to the world before the page shows, and to the page once it shows.
using Setup = std::function<void(DashboardFixture&)>;
using Action = std::function<void(DashboardPageViewModel&, TestSupport::StandInBackEnd&)>;

} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Action)

// The dashboard under the page harness, in the states a user meets, light and dark, with the chart, the
// reminder, the feedback card and its sheet; and the page's own controls doing what they say.
class tst_DashboardView : public QObject {
    Q_OBJECT

    std::unique_ptr<SignInHarness> service;
    std::unique_ptr<CommonAuth::FeedbackClient> client;
    std::unique_ptr<DashboardFixture> world;

    std::unique_ptr<DashboardPageViewModel> makePage(bool isActive = true) {
        auto collaborators = world->collaborators();
        collaborators.feedback.client = client.get();
        collaborators.feedback.openUrl = [](const QUrl&) { return true; };
        auto page = std::make_unique<DashboardPageViewModel>(std::move(collaborators), isActive);
        if (isActive)
            world->settle(*page);
        return page;
    }
    static std::unique_ptr<TestSupport::PageHarness> show(DashboardPageViewModel& page) {
        auto harness = std::make_unique<TestSupport::PageHarness>(
            MainAppViews::page(QStringLiteral("Dashboard/DashboardView.qml")),
            QVariantMap{{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&page)}},
            QSize(960, 760));
        if (!harness->show())
            return nullptr;
        return harness;
    }
    // Lets animations (the reminder's fade, the chart's bars) end before a screenshot.
    static void settleAnimations() { QTest::qWait(400); }

    // A day of dictation: four hours today, one yesterday, and the newest record with its application.
    static void aBusyDay(DashboardFixture& fixture) {
        fixture.save(86400 + 3600, 120, 300);
        for (const auto& [hoursAgo, seconds, words] :
             {std::tuple{7, 240.0, 420}, {6, 480.0, 800}, {4, 180.0, 250}, {1, 300.0, 510}})
            fixture.save(qint64(hoursAgo) * 3600, seconds, words);
        fixture.save(
            600, 95, 160,
            QStringLiteral("Let's move the design review to Thursday afternoon.\n\nI'll send the "
                           "notes around before then, and we can go through the open questions together."),
            QStringLiteral("Mail"));
    }

private Q_SLOTS:
    void initTestCase() {
        CommonUI::registerQmlModule();
        MainAppViews::initialiseResources();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        service = std::make_unique<SignInHarness>(QStringLiteral("dashboard-view"));
        client = std::make_unique<CommonAuth::FeedbackClient>(*service->authClient, service->network,
                                                              service->journal);
        client->configure(service->backEnd.baseUrl());
        client->configure(
            CommonAuth::TokenProvider([]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }));
    }
    void init() {
        world = std::make_unique<DashboardFixture>(QStringLiteral("dashboardview"));
        QVERIFY(world->listening);
    }
    void cleanup() {
        world.reset();
        // What the page's window deletes later.
        QTest::qWait(20);
    }

    void pageStates_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<bool>("isActive");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("screenshot");
        const Action nothing = [](DashboardPageViewModel&, TestSupport::StandInBackEnd&) {};
        const auto feedbackForm = [](DashboardPageViewModel& page) {
            page.feedback()->startFeedback();
            page.feedback()->setFeedbackText(QStringLiteral("It wrote Thursday where I said Tuesday."));
        };
        QTest::addRow("the chart with data")
            << Setup(&aBusyDay) << true << nothing
            << QStringList{"usageChart",  "dailyTotals", "feedbackCard",
                           "previewText", "appTag",      "shortcutsHintCard"}
            << QStringList{"chartEmptyState", "voiceRestReminder", "feedbackBody"} << "Dashboard-chart";
        QTest::addRow("an empty today")
            << Setup([](DashboardFixture&) {}) << true << nothing
            << QStringList{"chartEmptyState", "statsGrid"}
            << QStringList{"usageChart", "dailyTotals", "feedbackCard"} << "Dashboard-empty-today";
        QTest::addRow("an empty past day") << Setup([](DashboardFixture& fixture) {
            fixture.save(5 * 86400, 60, 90);
            fixture.tabState.setDashboardChartDate(fixture.now.addDays(-2));
        }) << true << nothing << QStringList{"chartEmptyState", "feedbackCard"}
                                           << QStringList{"usageChart", "dailyTotals"}
                                           << "Dashboard-empty-past";
        QTest::addRow("loading shows the chart without totals")
            << Setup(&aBusyDay) << false << nothing << QStringList{"usageChart"}
            << QStringList{"chartEmptyState", "dailyTotals", "feedbackCard"} << "Dashboard-loading";
        QTest::addRow("the voice-rest reminder") << Setup([](DashboardFixture& fixture) {
            for (int i = 0; i < 4; ++i)
                fixture.save(60 + i * 600, 599, 900);
        }) << true << nothing << QStringList{"voiceRestReminder", "voiceRestCloseButton"}
                                                 << QStringList{"chartEmptyState"} << "Dashboard-voice-rest";
        QTest::addRow("the feedback form")
            << Setup(&aBusyDay) << true
            << Action([=](DashboardPageViewModel& page, TestSupport::StandInBackEnd&) { feedbackForm(page); })
            << QStringList{"feedbackBody", "quote", "feedbackEditor", "submitFeedbackButton"}
            << QStringList{"transcriptBody", "submitErrorLine", "feedbackPlaceholder"}
            << "Dashboard-feedback-form";
        QTest::addRow("the feedback form's error")
            << Setup(&aBusyDay) << true
            << Action([=](DashboardPageViewModel& page, TestSupport::StandInBackEnd& backEnd) {
                   backEnd.enqueue("POST", QStringLiteral("feedback/"), StandInReply::empty(500));
                   feedbackForm(page);
                   page.feedback()->submit();
                   TestSupport::await(page.feedback()->submission()->finished());
               })
            << QStringList{"feedbackBody", "submitErrorLine", "submitError"} << QStringList{"transcriptBody"}
            << "Dashboard-feedback-error";
        QTest::addRow("the feedback's success")
            << Setup(&aBusyDay) << true
            << Action([=](DashboardPageViewModel& page, TestSupport::StandInBackEnd& backEnd) {
                   backEnd.enqueue("POST", QStringLiteral("feedback/"),
                                   StandInReply::json(200, storedFeedback()));
                   feedbackForm(page);
                   page.feedback()->submit();
                   TestSupport::await(page.feedback()->submission()->finished());
               })
            << QStringList{"feedbackSuccess"} << QStringList{"transcriptBody", "feedbackBody"}
            << "Dashboard-feedback-success";
        QTest::addRow("the detail sheet")
            << Setup(&aBusyDay) << true
            << Action([](DashboardPageViewModel& page, TestSupport::StandInBackEnd&) {
                   page.feedback()->viewFullOutput();
               })
            << QStringList{"detailText", "detailDone"} << QStringList{} << "Dashboard-detail-sheet";
    }
    void pageStates() {
        QFETCH(Setup, setup);
        QFETCH(bool, isActive);
        QFETCH(Action, action);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QFETCH(QString, screenshot);
        setup(*world);
        world->start();
        auto page = makePage(isActive);
        auto view = show(*page);
        QVERIFY(view);
        action(*page, service->backEnd);
        QQuickItem* root = view->window().contentItem();
        for (const QString& name : shown)
            QTRY_VERIFY2(isShown(findItem(root, name)), qPrintable(name));
        for (const QString& name : hidden)
            QVERIFY2(!isShown(findItem(root, name)), qPrintable(name));
        settleAnimations();
        QVERIFY(view->capture(screenshot));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The chart stands at its hours, labelled at five of them, and its header says what the card model
    // says; the chevrons step the day through the page.
    void theChartCard() {
        aBusyDay(*world);
        world->start();
        auto page = makePage();
        auto view = show(*page);
        QVERIFY(view);
        QQuickItem* root = view->window().contentItem();
        QStringList labels;
        for (QQuickItem* label : findItems(root, QStringLiteral("hourLabel")))
            labels.append(label->property("text").toString());
        QCOMPARE(labels, (QStringList{"0", "6", "12", "18", "23"}));
        QCOMPARE(findItem(root, QStringLiteral("dayLabel"))->property("text").toString(),
                 localized("ios.home.chart.today"));
        QCOMPARE(findItem(root, QStringLiteral("totalValue"))->property("text").toString(),
                 QStringLiteral("21"));
        QVERIFY(!findItem(root, QStringLiteral("nextDayButton"))->isEnabled());
        QQuickItem* previous = findItem(root, QStringLiteral("previousDayButton"));
        QVERIFY(previous->isEnabled());
        QVERIFY(QMetaObject::invokeMethod(previous, "clicked"));
        world->settleLoads();
        QTRY_COMPARE(findItem(root, QStringLiteral("dayLabel"))->property("text").toString(),
                     localized("ios.home.chart.yesterday"));
        QCOMPARE(findItem(root, QStringLiteral("totalValue"))->property("text").toString(),
                 QStringLiteral("2"));
        QVERIFY(findItem(root, QStringLiteral("nextDayButton"))->isEnabled());
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // One bar per hour, each centred over its hour and as tall as its minutes on a scale a little above
    // the tallest bar, orange with 3-point corners; an hour without minutes draws nothing.
    void theBarsStandOverTheirHours() {
        aBusyDay(*world);
        world->start();
        auto page = makePage();
        auto view = show(*page);
        QVERIFY(view);
        QQuickItem* root = view->window().contentItem();
        const QVariantList minutes = page->chart()->hourlyMinutes();
        double tallest = 0;
        for (const QVariant& value : minutes)
            tallest = std::max(tallest, value.toDouble());
        QVERIFY(tallest > 1);
        QQuickItem* chart = findItem(root, QStringLiteral("usageChart"));
        const QList<QQuickItem*> bars = findItems(chart, QStringLiteral("hourBar"));
        QCOMPARE(bars.size(), 24);
        const double plotHeight = chart->height() - 16;
        const QColor orange = CommonUI::Tokens::shared().statusWarning();
        for (QQuickItem* bar : bars) {
            const int hour = bar->property("index").toInt();
            const double expected = plotHeight * minutes[hour].toDouble() / (tallest * 1.05);
            QVERIFY2(qAbs(bar->height() - expected) < 0.5, qPrintable(QString::number(hour)));
            QCOMPARE(bar->y() + bar->height(), plotHeight);
            QCOMPARE(isShown(bar), minutes[hour].toDouble() > 0);
            if (!isShown(bar))
                continue;
            QCOMPARE(bar->property("radius").toDouble(), std::min(3.0, bar->height() / 2));
            QCOMPARE(bar->property("color").value<QColor>(), orange);
        }
        for (QQuickItem* label : findItems(chart, QStringLiteral("hourLabel"))) {
            const int hour = label->property("text").toInt();
            QQuickItem* bar = bars[hour];
            QCOMPARE(bar->property("index").toInt(), hour);
            QVERIFY(qAbs(label->x() + label->width() / 2 - (bar->x() + bar->width() / 2)) < 0.5);
        }
        QVERIFY(bars[23]->x() + bars[23]->width() <= chart->width());
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The footer's actions show only under the pointer; the reminder's close button hides the reminder.
    void hoverAndDismissal() {
        for (int i = 0; i < 4; ++i)
            world->save(60 + i * 600, 599, 900);
        world->start();
        auto page = makePage();
        auto view = show(*page);
        QVERIFY(view);
        QQuickItem* root = view->window().contentItem();
        for (const char* action : {"viewFullOutputButton", "feedbackButton", "copyButton"})
            QVERIFY2(!isShown(findItem(root, QLatin1String(action))), action);
        page->feedback()->setHovered(true);
        for (const char* action : {"viewFullOutputButton", "feedbackButton", "copyButton"})
            QTRY_VERIFY2(isShown(findItem(root, QLatin1String(action))), action);

        QVERIFY(isShown(findItem(root, QStringLiteral("voiceRestReminder"))));
        QVERIFY(QMetaObject::invokeMethod(findItem(root, QStringLiteral("voiceRestCloseButton")), "clicked"));
        QVERIFY(!page->showsVoiceRest());
        QTRY_VERIFY(!isShown(findItem(root, QStringLiteral("voiceRestReminder"))));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_DashboardView, QApplication>(argc, argv, display);
}

#include "tst_DashboardView.moc"
