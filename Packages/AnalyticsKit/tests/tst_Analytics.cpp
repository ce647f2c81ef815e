#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/AnalyticsFunctions.h>
#include <AnalyticsKit/AnalyticsQml.h>
#include <AnalyticsKit/AnalyticsViewModifiers.h>
#include <AnalyticsKit/ConsoleAnalyticsProvider.h>
#include <AnalyticsKit/StubAnalyticsProvider.h>
#include <CommonKit/Error.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThread>

#include <memory>

using namespace AnalyticsKit;

namespace {

// A view that shows twice, with a tap in between.
const QByteArray viewModifiersPage =
    "import QtQuick\n"
    "import AnalyticsKit\n"
    "QtObject {\n"
    "    readonly property var screen: AnalyticsViewModifiers.trackScreen('Login')\n"
    "    readonly property var tap: AnalyticsViewModifiers.trackTap('continue')\n"
    "    readonly property var appear: AnalyticsViewModifiers.trackOnAppear('onboarding_started',\n"
    "                                                                       {'schema_version': 1})\n"
    "    function show() { screen.appeared(); appear.appeared() }\n"
    "    Component.onCompleted: { show(); tap.tapped(); show() }\n"
    "}\n";

} // namespace

namespace {

// Records every call that reaches it, answers flags from a table and completes reloads when told.
class RecordingProvider : public StubAnalyticsProvider {
public:
    explicit RecordingProvider(QString label)
        : label(std::move(label)) {}

    QString name() const override { return label; }
    void configure() override { calls.append(QStringLiteral("configure")); }
    void track(const AnalyticsEvent& event) override {
        calls.append(QStringLiteral("track:") + event.name);
        StubAnalyticsProvider::track(event);
    }
    void setUserId(const std::optional<QString>& userId) override {
        calls.append(QStringLiteral("setUserId"));
        StubAnalyticsProvider::setUserId(userId);
    }
    void setUserProperty(const std::optional<QString>& value, const QString& name) override {
        calls.append(QStringLiteral("setUserProperty"));
        StubAnalyticsProvider::setUserProperty(value, name);
    }
    void setUserProperties(const QMap<QString, QString>& properties) override {
        calls.append(QStringLiteral("setUserProperties"));
        AnalyticsProvider::setUserProperties(properties);
    }
    void logScreen(const QString& name, const std::optional<QString>& className) override {
        calls.append(QStringLiteral("logScreen"));
        StubAnalyticsProvider::logScreen(name, className);
    }
    void reset() override { calls.append(QStringLiteral("reset")); }
    std::optional<QVariant> featureFlag(const QString& key) override {
        calls.append(QStringLiteral("featureFlag"));
        return flags.contains(key) ? std::optional<QVariant>(flags.value(key)) : std::nullopt;
    }
    bool isFeatureEnabled(const QString& key) override {
        calls.append(QStringLiteral("isFeatureEnabled"));
        return flags.value(key).toBool();
    }
    void reloadFeatureFlags() override { calls.append(QStringLiteral("reloadFeatureFlags")); }
    void reloadFeatureFlags(std::function<void()> completion) override {
        calls.append(QStringLiteral("reloadFeatureFlags(completion)"));
        if (completesAtOnce)
            completion();
        else
            pendingCompletion = std::move(completion);
    }
    void setPersonPropertiesForFlags(const QVariantMap&) override {
        calls.append(QStringLiteral("setPersonPropertiesForFlags"));
    }
    std::optional<QString> distinctId() const override { return id; }
    bool isIdentified() const override { return identified; }

    QString label;
    QStringList calls;
    QVariantMap flags;
    std::optional<QString> id;
    bool identified = false;
    bool completesAtOnce = true;
    std::function<void()> pendingCompletion;
};

// A provider with only the required members.
class MinimalProvider : public AnalyticsProvider {
public:
    QString name() const override { return QStringLiteral("Minimal"); }
    void configure() override {}
    void track(const AnalyticsEvent& event) override { tracked.append(event); }
    void setUserId(const std::optional<QString>& userId) override { userIds.append(userId); }
    void setUserProperty(const std::optional<QString>&, const QString&) override {}

    QList<AnalyticsEvent> tracked;
    QList<std::optional<QString>> userIds;
};

class TestError : public CommonKit::Error {
public:
    QString errorDescription() const override { return QStringLiteral("The service is unavailable."); }
};

// Runs what was queued on the main thread so far.
void drainMainThread() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

} // namespace

class tst_Analytics : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingProvider> first;
    std::shared_ptr<RecordingProvider> second;
    std::unique_ptr<Analytics> analytics;

private Q_SLOTS:
    void init() {
        first = std::make_shared<RecordingProvider>(QStringLiteral("first"));
        second = std::make_shared<RecordingProvider>(QStringLiteral("second"));
        analytics = std::make_unique<Analytics>();
        analytics->configure({first, second});
    }

    void cleanup() { Analytics::shared().configure({}); }

    void configureReplacesAndConfiguresOnce() {
        auto third = std::make_shared<RecordingProvider>(QStringLiteral("third"));
        analytics->configure({third});
        analytics->track(QStringLiteral("app_launched"));
        QCOMPARE(first->calls, QStringList{QStringLiteral("configure")});
        QCOMPARE(third->calls,
                 (QStringList{QStringLiteral("configure"), QStringLiteral("track:app_launched")}));

        auto fourth = std::make_shared<RecordingProvider>(QStringLiteral("fourth"));
        analytics->addProvider(fourth);
        analytics->track(QStringLiteral("screen_view"));
        QCOMPARE(fourth->calls,
                 (QStringList{QStringLiteral("configure"), QStringLiteral("track:screen_view")}));
        QCOMPARE(third->calls.count(QStringLiteral("configure")), 1);
    }

    void switchedOffKeepsGuardedCallsAway() {
        analytics->setEnabled(false);
        first->calls.clear();
        analytics->track(AnalyticsEvent::appLaunched());
        analytics->track(QStringLiteral("app_launched"));
        analytics->setUserId(QStringLiteral("user"));
        analytics->setUserProperty(QStringLiteral("macos"), QStringLiteral("platform"));
        analytics->setUserProperties({{QStringLiteral("platform"), QStringLiteral("macos")}});
        analytics->setPersonPropertiesForFlags({{QStringLiteral("platform_user_id"), QStringLiteral("u")}});
        analytics->registerSuperProperties({{QStringLiteral("platform"), QStringLiteral("macos")}});
        analytics->logScreen(QStringLiteral("home"));
        analytics->trackButtonTap(QStringLiteral("save"));
        analytics->trackFeatureUsed(QStringLiteral("dictionary_add_term"));
        analytics->trackError(QStringLiteral("network"), QStringLiteral("offline"));
        analytics->trackError(TestError(), QStringLiteral("network"));
        QVERIFY(first->calls.isEmpty());

        // Flag questions, reloads, identity reads and resets still reach the back ends.
        first->flags.insert(QStringLiteral("flag"), true);
        first->id = QStringLiteral("anon");
        first->identified = true;
        QCOMPARE(analytics->featureFlag(QStringLiteral("flag")), QVariant(true));
        QVERIFY(analytics->isFeatureEnabled(QStringLiteral("flag")));
        analytics->reloadFeatureFlags();
        analytics->reloadFeatureFlags([] {});
        QCOMPARE(analytics->distinctId(), QStringLiteral("anon"));
        QVERIFY(analytics->isIdentified());
        analytics->reset();
        QCOMPARE(first->calls,
                 (QStringList{QStringLiteral("featureFlag"), QStringLiteral("isFeatureEnabled"),
                              QStringLiteral("reloadFeatureFlags"),
                              QStringLiteral("reloadFeatureFlags(completion)"), QStringLiteral("reset")}));

        // Nothing was queued while off: switching on replays nothing.
        analytics->setEnabled(true);
        QVERIFY(first->trackedEvents().isEmpty());
    }

    void emptyPropertyMaps() {
        first->calls.clear();
        analytics->setUserProperties({});
        QVERIFY(first->calls.isEmpty());
        analytics->setPersonPropertiesForFlags({});
        QCOMPARE(first->calls, QStringList{QStringLiteral("setPersonPropertiesForFlags")});
    }

    void firstAnswerWins() {
        first->flags.insert(QStringLiteral("variant"), QStringLiteral("a"));
        second->flags.insert(QStringLiteral("variant"), QStringLiteral("b"));
        second->flags.insert(QStringLiteral("only_second"), 7);
        QCOMPARE(analytics->featureFlag(QStringLiteral("variant")), QVariant(QStringLiteral("a")));
        QCOMPARE(analytics->featureFlag(QStringLiteral("only_second")), QVariant(7));
        QVERIFY(!analytics->featureFlag(QStringLiteral("missing")));
        QCOMPARE(analytics->featureFlagString(QStringLiteral("variant")), QStringLiteral("a"));
        QVERIFY(!analytics->featureFlagBool(QStringLiteral("variant")));

        first->flags.insert(QStringLiteral("on"), true);
        second->calls.clear();
        QVERIFY(analytics->isFeatureEnabled(QStringLiteral("on")));
        QVERIFY(!second->calls.contains(QStringLiteral("isFeatureEnabled")));
    }

    void conveniences() {
        analytics->trackFeatureUsed(QStringLiteral("a"),
                                    QVariantMap{{QStringLiteral("feature_name"), QStringLiteral("b")}});
        analytics->trackError(TestError(), QStringLiteral("server_error"));
        analytics->trackButtonTap(QStringLiteral("save"), QStringLiteral("settings"));
        const QList<AnalyticsEvent> events = first->trackedEvents();
        QCOMPARE(events.size(), 3);
        QCOMPARE(events[0].parameters->value(QStringLiteral("feature_name")), QVariant(QStringLiteral("b")));
        QCOMPARE(events[1].parameters->value(QStringLiteral("error_message")),
                 QVariant(QStringLiteral("The service is unavailable.")));
        QCOMPARE(events[2].name, QStringLiteral("button_tapped"));
        QCOMPARE(second->trackedEvents().size(), 3);
    }

    void reloadNotifiesThenCompletes_data() {
        QTest::addColumn<int>("providerCount");
        QTest::addColumn<bool>("completesLater");
        QTest::newRow("no back ends") << 0 << false;
        QTest::newRow("back ends that complete at once") << 2 << false;
        QTest::newRow("a back end that completes later, on another thread") << 2 << true;
    }

    void reloadNotifiesThenCompletes() {
        QFETCH(int, providerCount);
        QFETCH(bool, completesLater);
        if (providerCount == 0)
            analytics->configure({});
        second->completesAtOnce = !completesLater;

        QStringList order;
        connect(analytics.get(), &Analytics::featureFlagsDidUpdate, this,
                [&order] { order.append(QStringLiteral("notification")); });
        bool completedOnMainThread = false;
        analytics->reloadFeatureFlags([&] {
            order.append(QStringLiteral("completion"));
            completedOnMainThread = QThread::currentThread() == qApp->thread();
        });
        // Never inside the call itself.
        QVERIFY(order.isEmpty());
        if (completesLater) {
            drainMainThread();
            QVERIFY(order.isEmpty());
            std::unique_ptr<QThread> worker(QThread::create(std::move(second->pendingCompletion)));
            worker->start();
            worker->wait();
        }
        QTRY_COMPARE(order, (QStringList{QStringLiteral("notification"), QStringLiteral("completion")}));
        QVERIFY(completedOnMainThread);
    }

    void defaultsOfAProvider() {
        MinimalProvider provider;
        QVERIFY(!provider.featureFlag(QStringLiteral("x")));
        QVERIFY(!provider.isFeatureEnabled(QStringLiteral("x")));
        QVERIFY(!provider.distinctId());
        QVERIFY(!provider.isIdentified());
        bool completed = false;
        provider.reloadFeatureFlags([&completed] { completed = true; });
        QVERIFY(completed);

        provider.logScreen(QStringLiteral("home"), std::nullopt);
        QCOMPARE(provider.tracked.size(), 1);
        QCOMPARE(provider.tracked[0].name, QStringLiteral("screen_view"));
        provider.reset();
        QCOMPARE(provider.userIds, (QList<std::optional<QString>>{std::nullopt}));
    }

    void stubProvider() {
        StubAnalyticsProvider stub;
        stub.setUserProperties(
            {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}});
        stub.setUserProperty(std::nullopt, QStringLiteral("a"));
        QCOMPARE(stub.userProperties(), (QMap<QString, QString>{{QStringLiteral("b"), QStringLiteral("2")}}));
        stub.setUserId(QStringLiteral("user"));
        stub.logScreen(QStringLiteral("home"), QStringLiteral("HomeView"));
        QCOMPARE(stub.trackedEvents().at(0).name, QStringLiteral("screen_view"));
        stub.reset();
        QVERIFY(stub.trackedEvents().isEmpty());
        QVERIFY(!stub.currentUserId());
        QVERIFY(stub.userProperties().isEmpty());

        ConsoleAnalyticsProvider console(true);
        QCOMPARE(console.name(), QStringLiteral("Console"));
        console.track(AnalyticsEvent::appLaunched());
        QVERIFY(!console.featureFlagBool(QStringLiteral("x")));
    }

    void freeFunctionsHopToTheMainThread() {
        Analytics::shared().configure({first});
        first->calls.clear();
        first->flags.insert(QStringLiteral("international_routing_enabled"), true);

        std::unique_ptr<QThread> worker(QThread::create([] {
            analyticsTrack(AnalyticsEvent::appLaunched());
            analyticsTrack(QStringLiteral("screen_view"),
                           QVariantMap{{QStringLiteral("screen_name"), QStringLiteral("x")}});
            analyticsLogScreen(QStringLiteral("home"));
        }));
        worker->start();
        worker->wait();
        QVERIFY(first->trackedEvents().isEmpty());
        drainMainThread();
        QCOMPARE(first->calls,
                 (QStringList{QStringLiteral("track:app_launched"), QStringLiteral("track:screen_view"),
                              QStringLiteral("logScreen"), QStringLiteral("track:screen_view")}));

        QCOMPARE(analyticsFeatureFlag(QStringLiteral("international_routing_enabled")), QVariant(true));
        QCOMPARE(
            TestSupport::await(analyticsFeatureFlagAsync(QStringLiteral("international_routing_enabled"))),
            QVariant(true));
        QVERIFY(TestSupport::await(
            analyticsIsFeatureEnabledAsync(QStringLiteral("international_routing_enabled"))));
        QVERIFY(!TestSupport::await(analyticsIsFeatureEnabledAsync(QStringLiteral("missing"))));
    }

    void viewModifiers() {
        Analytics::shared().configure({first});
        first->calls.clear();
        AnalyticsViewModifiers modifiers;

        const ScreenAnalyticsModifier screen =
            modifiers.trackScreen(QStringLiteral("login"), QStringLiteral("LoginView"));
        screen.appeared();
        screen.appeared();
        const TapAnalyticsModifier tap = modifiers.trackTap(QStringLiteral("continue"));
        const AppearAnalyticsModifier appear = modifiers.trackOnAppear(
            QStringLiteral("onboarding_started"), {{QStringLiteral("schema_version"), 1}});
        tap.tapped();
        appear.appeared();
        appear.appeared();
        QVERIFY(first->trackedEvents().isEmpty());
        drainMainThread();

        const QList<AnalyticsEvent> events = first->trackedEvents();
        QCOMPARE(events.size(), 5);
        QCOMPARE(events[0].name, QStringLiteral("screen_view"));
        QCOMPARE(events[1].parameters->value(QStringLiteral("screen_class")),
                 QVariant(QStringLiteral("LoginView")));
        QCOMPARE(*events[2].parameters,
                 (QVariantMap{{QStringLiteral("button_name"), QStringLiteral("continue")}}));
        // The appear event keeps the time it was built, the same for every appearance.
        QCOMPARE(events[3].timestamp, appear.event.timestamp);
        QCOMPARE(events[4].timestamp, appear.event.timestamp);

        Analytics::shared().setEnabled(false);
        screen.appeared();
        tap.tapped();
        appear.appeared();
        drainMainThread();
        Analytics::shared().setEnabled(true);
        QCOMPARE(first->trackedEvents().size(), 5);
    }

    // A QML view takes its modifiers from the module's singleton and reports through them: a screen
    // shown twice twice, a tap without a screen with the button name alone, an appear event with the time
    // its modifier was made.
    void viewModifiersInQml() {
        Analytics::shared().configure({first});
        first->calls.clear();
        registerQmlModule();
        // Every engine of the process has the module, as the helper's overlay and popover do.
        QQmlEngine other;
        QQmlComponent earlier(&other);
        earlier.setData(viewModifiersPage, QUrl(QStringLiteral("qrc:/Earlier.qml")));
        QVERIFY2(std::unique_ptr<QObject>(earlier.create()), qPrintable(earlier.errorString()));
        drainMainThread();
        const qsizetype before = first->trackedEvents().size();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(viewModifiersPage, QUrl(QStringLiteral("qrc:/ViewModifiers.qml")));
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        drainMainThread();
        const QList<AnalyticsEvent> events = first->trackedEvents().mid(before);
        QStringList names;
        for (const AnalyticsEvent& event : events)
            names.append(event.name);
        QCOMPARE(names, (QStringList{"screen_view", "onboarding_started", "button_tapped", "screen_view",
                                     "onboarding_started"}));
        QCOMPARE(events[0].parameters->value(QStringLiteral("screen_name")),
                 QVariant(QStringLiteral("Login")));
        QVERIFY(!events[0].parameters->contains(QStringLiteral("screen_class")));
        QCOMPARE(*events[2].parameters,
                 (QVariantMap{{QStringLiteral("button_name"), QStringLiteral("continue")}}));
        QCOMPARE(events[1].parameters->value(QStringLiteral("schema_version")), QVariant(1));
        QCOMPARE(events[1].timestamp, events[4].timestamp);
    }
};

ORVO_TEST_MAIN(tst_Analytics)
#include "tst_Analytics.moc"
