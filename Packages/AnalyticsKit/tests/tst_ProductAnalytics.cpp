#include "LocalHttpServer.h"

#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/HttpProductAnalyticsClient.h>
#include <AnalyticsKit/ProductAnalyticsProvider.h>
#include <CommonKit/LogKit.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <memory>
#include <mutex>

using namespace AnalyticsKit;

namespace {

class ManualFlushTimer : public AnalyticsFlushTimer {
public:
    void start(std::chrono::milliseconds interval, std::function<void()> onTick) override {
        m_interval = interval;
        m_onTick = std::move(onTick);
    }
    void stop() override { m_onTick = {}; }
    void fire() {
        if (m_onTick)
            m_onTick();
    }
    std::chrono::milliseconds interval() const { return m_interval; }

private:
    std::chrono::milliseconds m_interval{0};
    std::function<void()> m_onTick;
};

class CapturingLog : public CommonKit::UnifiedLog {
public:
    bool isEnabled(Type) const override { return true; }
    void write(Type, const QString&, const QString&, const QString& line) override {
        std::lock_guard lock(mutex);
        lines.append(line);
    }
    bool contains(const QString& text) const {
        std::lock_guard lock(mutex);
        for (const QString& line : lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    mutable std::mutex mutex;
    QStringList lines;
};

// The real client, except that its identify calls can be made to leave the identity unchanged.
class StaleIdentityClient : public ProductAnalyticsClient {
public:
    explicit StaleIdentityClient(std::shared_ptr<HttpProductAnalyticsClient> real, int identifiesToIgnore)
        : real(std::move(real))
        , identifiesToIgnore(identifiesToIgnore) {
        connect(this->real.get(), &ProductAnalyticsClient::featureFlagsReceived, this,
                &ProductAnalyticsClient::featureFlagsReceived);
    }

    void setup(const ProductAnalyticsConfiguration& configuration) override { real->setup(configuration); }
    void capture(const QString& event, const QVariantMap& properties) override {
        real->capture(event, properties);
    }
    void screen(const QString& title, const QVariantMap& properties) override {
        real->screen(title, properties);
    }
    void identify(const QString& distinctId, const QVariantMap& userProperties) override {
        calls.append(QStringLiteral("identify"));
        if (identifiesToIgnore-- > 0)
            return;
        real->identify(distinctId, userProperties);
    }
    void reset() override {
        calls.append(QStringLiteral("reset"));
        real->reset();
    }
    void registerSuperProperties(const QVariantMap& properties) override {
        calls.append(QStringLiteral("registerSuperProperties"));
        real->registerSuperProperties(properties);
    }
    void setPersonProperties(const QVariantMap& properties) override {
        real->setPersonProperties(properties);
    }
    void setPersonPropertiesForFlags(const QVariantMap& properties, bool reload) override {
        calls.append(QStringLiteral("setPersonPropertiesForFlags"));
        real->setPersonPropertiesForFlags(properties, reload);
    }
    void resetPersonPropertiesForFlags(bool reload) override { real->resetPersonPropertiesForFlags(reload); }
    QString distinctId() const override { return real->distinctId(); }
    QString anonymousId() const override { return real->anonymousId(); }
    std::optional<QVariant> featureFlag(const QString& key) const override { return real->featureFlag(key); }
    bool isFeatureEnabled(const QString& key) const override { return real->isFeatureEnabled(key); }
    void reloadFeatureFlags(std::function<void()> completion) override {
        real->reloadFeatureFlags(completion);
    }

    std::shared_ptr<HttpProductAnalyticsClient> real;
    int identifiesToIgnore;
    QStringList calls;
};

QList<QJsonObject> messagesOf(const LocalHttpServer& server) {
    QList<QJsonObject> messages;
    for (const LocalHttpServer::Request& request : server.requests(QStringLiteral("/capture"))) {
        for (const QJsonValue& message : request.json().value(QStringLiteral("batch")).toArray())
            messages.append(message.toObject());
    }
    return messages;
}

QStringList eventNamesOf(const QList<QJsonObject>& messages) {
    QStringList names;
    for (const QJsonObject& message : messages) {
        if (message.value(QStringLiteral("type")) == QLatin1String("capture"))
            names.append(message.value(QStringLiteral("event")).toString());
    }
    return names;
}

QJsonObject flagsBody(const QJsonObject& flags) {
    return QJsonObject{{QStringLiteral("feature_flags"), flags}};
}

QCoro::Task<> flushAndNote(HttpProductAnalyticsClient* client, std::shared_ptr<bool> ended) {
    co_await client->flush();
    *ended = true;
}

} // namespace

class tst_ProductAnalytics : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalHttpServer> server;
    ManualFlushTimer* timer = nullptr;
    std::shared_ptr<HttpProductAnalyticsClient> client;
    std::shared_ptr<ProductAnalyticsProvider> provider;
    std::unique_ptr<Analytics> analytics;
    std::shared_ptr<CapturingLog> log;
    QString storage;
    int storageCount = 0;

    std::shared_ptr<HttpProductAnalyticsClient> makeClient() {
        auto flushTimer = std::make_unique<ManualFlushTimer>();
        timer = flushTimer.get();
        HttpProductAnalyticsClient::Options options;
        options.storageDirectory = storage;
        options.flushTimer = std::move(flushTimer);
        return std::make_shared<HttpProductAnalyticsClient>(std::move(options));
    }

    void start(AnalyticsPrivacyPolicy policy = AnalyticsPrivacyPolicy::production,
               QString apiKey = QStringLiteral("key"),
               std::shared_ptr<ProductAnalyticsClient> providerClient = {}) {
        client = makeClient();
        provider = std::make_shared<ProductAnalyticsProvider>(apiKey, server->address(), policy,
                                                              providerClient ? providerClient : client);
        analytics->configure({provider});
        // Set-up finishes on the next turn, with the flag preload.
        QCoreApplication::sendPostedEvents();
    }

private Q_SLOTS:
    void init() {
        server = std::make_unique<LocalHttpServer>();
        server->setDefaultReply(QStringLiteral("/flags"),
                                {200, QJsonDocument(flagsBody({})).toJson(QJsonDocument::Compact)});
        storage = TestSupport::scratchPath(QStringLiteral("analytics-%1").arg(++storageCount));
        analytics = std::make_unique<Analytics>();
        log = std::make_shared<CapturingLog>();
        CommonKit::LogKit::shared().setUnifiedLog(log);
    }

    void cleanup() {
        analytics.reset();
        provider.reset();
        client.reset();
        server.reset();
        CommonKit::LogKit::shared().setUnifiedLog(CommonKit::UnifiedLog::makeSystemLog());
    }

    void flushesAtTwentyMessages() {
        start();
        QCOMPARE(timer->interval(), std::chrono::milliseconds(30000));
        for (int i = 0; i < 19; ++i)
            analytics->track(AnalyticsEvent::appLaunched());
        QTest::qWait(50);
        QCOMPARE(server->requests(QStringLiteral("/capture")).size(), 0);

        analytics->track(AnalyticsEvent::screenView(QStringLiteral("home")));
        QVERIFY(server->waitForRequests(QStringLiteral("/capture"), 1));
        const LocalHttpServer::Request request = server->requests(QStringLiteral("/capture")).at(0);
        QCOMPARE(request.json().value(QStringLiteral("api_key")).toString(), QStringLiteral("key"));
        QCOMPARE(request.contentType, QByteArrayLiteral("application/json"));
        const QList<QJsonObject> messages = messagesOf(*server);
        QCOMPARE(messages.size(), 20);
        QCOMPARE(eventNamesOf(messages).count(QStringLiteral("app_launched")), 19);
        QCOMPARE(messages.last().value(QStringLiteral("properties")).toObject(),
                 (QJsonObject{{QStringLiteral("screen_name"), QStringLiteral("home")}}));
        QTRY_COMPARE(client->pendingMessageCount(), 0);
    }

    void flushesAtTheInterval() {
        start();
        analytics->track(AnalyticsEvent::appLaunched());
        analytics->logScreen(QStringLiteral("settings"));
        QTest::qWait(50);
        QCOMPARE(server->requests(QStringLiteral("/capture")).size(), 0);

        timer->fire();
        QVERIFY(server->waitForRequests(QStringLiteral("/capture"), 1));
        const QList<QJsonObject> messages = messagesOf(*server);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1].value(QStringLiteral("type")).toString(), QStringLiteral("screen"));
        QCOMPARE(messages[1].value(QStringLiteral("name")).toString(), QStringLiteral("settings"));

        // Nothing waiting: a tick sends nothing.
        QTRY_COMPARE(client->pendingMessageCount(), 0);
        timer->fire();
        QTest::qWait(50);
        QCOMPARE(server->requests(QStringLiteral("/capture")).size(), 1);
    }

    void refusedBatchIsKeptAndSentAgain_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("service unavailable") << 503;
        QTest::newRow("too many requests") << 429;
        QTest::newRow("not valid HTTP success") << 500;
    }

    void refusedBatchIsKeptAndSentAgain() {
        QFETCH(int, status);
        server->setDefaultReply(QStringLiteral("/capture"), {status, {}});
        start();
        for (int i = 0; i < 20; ++i)
            analytics->track(AnalyticsEvent::appLaunched());
        QVERIFY(server->waitForRequests(QStringLiteral("/capture"), 1));
        // Joins the flush under way, or makes another that meets the same answer.
        TestSupport::await(client->flush());
        QCOMPARE(client->pendingMessageCount(), 20);

        server->setDefaultReply(QStringLiteral("/capture"), {200, {}});
        const int refused = int(server->requests(QStringLiteral("/capture")).size());
        timer->fire();
        QVERIFY(server->waitForRequests(QStringLiteral("/capture"), refused + 1));
        const QList<LocalHttpServer::Request> requests = server->requests(QStringLiteral("/capture"));
        QCOMPARE(requests.last().json().value(QStringLiteral("batch")),
                 requests.first().json().value(QStringLiteral("batch")));
        QTRY_COMPARE(client->pendingMessageCount(), 0);
    }

    void rejectedBatchIsDropped() {
        server->enqueue(QStringLiteral("/capture"), {400, {}});
        start();
        analytics->track(AnalyticsEvent::appLaunched());
        timer->fire();
        QVERIFY(server->waitForRequests(QStringLiteral("/capture"), 1));
        QTRY_COMPARE(client->pendingMessageCount(), 0);
        QVERIFY(log->contains(QStringLiteral("rejected")));
    }

    void waitingMessagesSurviveARestart() {
        server->setDefaultReply(QStringLiteral("/capture"), {503, {}});
        start();
        analytics->track(AnalyticsEvent::appLaunched());
        analytics->track(AnalyticsEvent::onboardingStarted());
        timer->fire();
        QVERIFY(server->waitForRequests(QStringLiteral("/capture"), 1));
        const QString distinctId = client->distinctId();
        analytics->configure({});
        provider.reset();
        client.reset();
        QVERIFY(QFileInfo(QDir(storage).filePath(QStringLiteral("queue.json"))).permissions() ==
                (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));

        server->setDefaultReply(QStringLiteral("/capture"), {200, {}});
        start();
        QCOMPARE(client->distinctId(), distinctId);
        // A restart sends what waited without waiting for the interval.
        QVERIFY(server->waitForRequests(QStringLiteral("/capture"), 2));
        QCOMPARE(eventNamesOf(messagesOf(*server)).mid(2),
                 (QStringList{QStringLiteral("app_launched"), QStringLiteral("onboarding_started")}));
    }

    void optedOutEventsNeverArrive() {
        start();
        analytics->setEnabled(false);
        analytics->track(AnalyticsEvent::appLaunched());
        analytics->logScreen(QStringLiteral("home"));
        analytics->setUserId(QStringLiteral("user-1"));
        analytics->setUserProperties({{QStringLiteral("platform"), QStringLiteral("macos")}});
        QCOMPARE(client->pendingMessageCount(), 0);

        analytics->setEnabled(true);
        analytics->track(AnalyticsEvent::onboardingCompleted());
        timer->fire();
        QVERIFY(server->waitForRequests(QStringLiteral("/capture"), 1));
        QCOMPARE(eventNamesOf(messagesOf(*server)), QStringList{QStringLiteral("onboarding_completed")});
        QCOMPARE(messagesOf(*server).size(), 1);
    }

    void productionSendsOnlyTheAllowLists() {
        start();
        analytics->track(
            AnalyticsEvent(QStringLiteral("made_up_event"), std::nullopt, QDateTime::currentDateTimeUtc()));
        analytics->track(QStringLiteral("voice_capture_completed"),
                         QVariantMap{{QStringLiteral("platform"), QStringLiteral("macos")},
                                     {QStringLiteral("transcript"), QStringLiteral("private words")}});
        analytics->setUserProperties({{QStringLiteral("email"), QStringLiteral("jane@example.org")}});
        QCOMPARE(provider->identityState().knownUserProperties().value(QStringLiteral("email")),
                 QVariant(QStringLiteral("jane@example.org")));
        QVERIFY(!log->contains(QStringLiteral("User property keys set")));
        timer->fire();
        QVERIFY(server->waitForRequests(QStringLiteral("/capture"), 1));
        const QList<QJsonObject> messages = messagesOf(*server);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].value(QStringLiteral("properties")).toObject(),
                 (QJsonObject{{QStringLiteral("platform"), QStringLiteral("macos")}}));
    }

    void developerSendsEverything() {
        start(AnalyticsPrivacyPolicy::developer);
        analytics->track(QStringLiteral("made_up_event"), QVariantMap{{QStringLiteral("detail"), 3}});
        timer->fire();
        QVERIFY(server->waitForRequests(QStringLiteral("/capture"), 1));
        // Developer builds also report the program's lifecycle.
        QCOMPARE(eventNamesOf(messagesOf(*server)),
                 (QStringList{QStringLiteral("application_opened"), QStringLiteral("made_up_event")}));
        QCOMPARE(messagesOf(*server).at(1).value(QStringLiteral("properties")).toObject(),
                 (QJsonObject{{QStringLiteral("detail"), 3}}));
    }

    void withoutKeyNothingIsSent() {
        start(AnalyticsPrivacyPolicy::production, QString());
        analytics->track(AnalyticsEvent::appLaunched());
        analytics->setUserId(QStringLiteral("user-1"));
        QCOMPARE(client->pendingMessageCount(), 0);
        timer->fire();
        bool completed = false;
        analytics->reloadFeatureFlags([&completed] { completed = true; });
        QTRY_VERIFY(completed);
        QTest::qWait(50);
        QCOMPARE(server->requests(QStringLiteral("/capture")).size(), 0);
        QCOMPARE(server->requests(QStringLiteral("/flags")).size(), 0);
    }

    void withoutKeyTheIdentityStillFollowsTheUser() {
        start(AnalyticsPrivacyPolicy::production, QString());
        const QString anonymous = client->anonymousId();
        analytics->setUserId(QStringLiteral("user-1"));
        // Nothing failed: the identity switched, it is only not sent anywhere.
        QVERIFY(log->contains(QStringLiteral("identify confirmed")));
        QVERIFY(!log->contains(QStringLiteral("did not switch the identity")));
        QVERIFY(!log->contains(QStringLiteral("repair failed")));
        QVERIFY(analytics->isIdentified());

        analytics->reset();
        QVERIFY(!analytics->isIdentified());
        QVERIFY(client->distinctId() != anonymous);
        QCOMPARE(client->pendingMessageCount(), 0);
        QTest::qWait(50);
        QCOMPARE(server->requests(QStringLiteral("/capture")).size(), 0);
        QCOMPARE(server->requests(QStringLiteral("/flags")).size(), 0);
    }

    void identifyAndReset() {
        start();
        analytics->registerSuperProperties({{QStringLiteral("platform"), QStringLiteral("macos")},
                                            {QStringLiteral("app_version"), QStringLiteral("1.4.0")},
                                            {QStringLiteral("locale"), QStringLiteral("en")}});
        analytics->setUserProperties({{QStringLiteral("app_variant"), QStringLiteral("beta")},
                                      {QStringLiteral("email"), QStringLiteral("jane@example.org")}});
        const QString anonymous = client->anonymousId();
        QVERIFY(!analytics->isIdentified());

        analytics->setUserId(QStringLiteral("user-1"));
        QCOMPARE(client->distinctId(), QStringLiteral("user-1"));
        QVERIFY(analytics->isIdentified());
        QVERIFY(log->contains(QStringLiteral("identify confirmed")));
        QCOMPARE(provider->identityState().knownFlagProperties().value(QStringLiteral("platform_user_id")),
                 QVariant(QStringLiteral("user-1")));

        analytics->reset();
        QVERIFY(client->distinctId() != QStringLiteral("user-1"));
        QVERIFY(client->distinctId() != anonymous);
        QVERIFY(!analytics->isIdentified());
        QVERIFY(
            !provider->identityState().knownUserProperties().contains(QStringLiteral("platform_user_id")));
        QVERIFY(
            !provider->identityState().knownFlagProperties().contains(QStringLiteral("platform_user_id")));
        QVERIFY(provider->identityState().knownUserProperties().contains(QStringLiteral("app_variant")));
        // Super properties come back after the reset, without the ones production does not allow.
        QCOMPARE(client->superProperties(),
                 (QVariantMap{{QStringLiteral("platform"), QStringLiteral("macos")},
                              {QStringLiteral("app_version"), QStringLiteral("1.4.0")}}));

        analytics->track(AnalyticsEvent::appLaunched());
        timer->fire();
        QVERIFY(server->waitForRequests(QStringLiteral("/capture"), 1));
        const QList<QJsonObject> messages = messagesOf(*server);
        const auto identify = std::find_if(messages.begin(), messages.end(), [](const QJsonObject& message) {
            return message.value(QStringLiteral("type")) == QLatin1String("identify");
        });
        QVERIFY(identify != messages.end());
        QCOMPARE(identify->value(QStringLiteral("distinct_id")).toString(), QStringLiteral("user-1"));
        QCOMPARE(identify->value(QStringLiteral("anonymous_id")).toString(), anonymous);
        QCOMPARE(identify->value(QStringLiteral("properties")).toObject(),
                 (QJsonObject{{QStringLiteral("app_variant"), QStringLiteral("beta")}}));
        const QJsonObject launch = messages.last();
        QCOMPARE(launch.value(QStringLiteral("event")).toString(), QStringLiteral("app_launched"));
        QCOMPARE(launch.value(QStringLiteral("distinct_id")).toString(), client->distinctId());
        QCOMPARE(launch.value(QStringLiteral("properties")).toObject(),
                 (QJsonObject{{QStringLiteral("platform"), QStringLiteral("macos")},
                              {QStringLiteral("app_version"), QStringLiteral("1.4.0")}}));
        // The user property with the address never went out.
        for (const QJsonObject& message : messages)
            QVERIFY(!QJsonDocument(message).toJson().contains("jane@example.org"));
    }

    void staleIdentifyIsRepaired_data() {
        QTest::addColumn<int>("ignored");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("repaired") << 1 << "identify repaired";
        QTest::newRow("repair failed") << 2 << "identify repair failed";
    }

    void staleIdentifyIsRepaired() {
        QFETCH(int, ignored);
        QFETCH(QString, outcome);
        auto real = makeClient();
        auto stale = std::make_shared<StaleIdentityClient>(real, ignored);
        client = real;
        provider = std::make_shared<ProductAnalyticsProvider>(QStringLiteral("key"), server->address(),
                                                              AnalyticsPrivacyPolicy::production, stale);
        analytics->configure({provider});
        analytics->registerSuperProperties({{QStringLiteral("platform"), QStringLiteral("macos")}});
        stale->calls.clear();

        analytics->setUserId(QStringLiteral("user-7"));
        QCOMPARE(stale->calls,
                 (QStringList{QStringLiteral("identify"), QStringLiteral("reset"),
                              QStringLiteral("registerSuperProperties"), QStringLiteral("identify"),
                              QStringLiteral("setPersonPropertiesForFlags")}));
        QVERIFY(log->contains(QStringLiteral("did not switch the identity")));
        QVERIFY(log->contains(outcome));
    }

    void flagsArriveAndAreAnnounced() {
        server->setDefaultReply(
            QStringLiteral("/flags"),
            {200, QJsonDocument(flagsBody({{QStringLiteral("international_routing_enabled"), true},
                                           {QStringLiteral("min_app_version_macos"), QStringLiteral("1.2.0")},
                                           {QStringLiteral("beta_banner"), QStringLiteral("b")}}))
                      .toJson()});
        QSignalSpy updates(&Analytics::shared(), &Analytics::featureFlagsDidUpdate);
        start();
        QVERIFY(updates.wait());
        QCOMPARE(analytics->featureFlagBool(QStringLiteral("international_routing_enabled")), true);
        QVERIFY(analytics->isFeatureEnabled(QStringLiteral("beta_banner")));
        QVERIFY(!analytics->featureFlag(QStringLiteral("missing")));
        QVERIFY(log->contains(
            QStringLiteral("Feature flags received: international_routing_enabled, min_app_version_macos")));

        // Person properties for flags travel with the next flag request.
        analytics->setPersonPropertiesForFlags({{QStringLiteral("platform_user_id"), QStringLiteral("u9")},
                                                {QStringLiteral("email"), QStringLiteral("x@example.org")}});
        QVERIFY(server->waitForRequests(QStringLiteral("/flags"), 2));
        QCOMPARE(server->requests(QStringLiteral("/flags"))
                     .at(1)
                     .json()
                     .value(QStringLiteral("person_properties"))
                     .toObject(),
                 (QJsonObject{{QStringLiteral("platform_user_id"), QStringLiteral("u9")}}));
    }

    void noWatchedFlagLogsNone() {
        QSignalSpy updates(&Analytics::shared(), &Analytics::featureFlagsDidUpdate);
        start();
        QVERIFY(updates.wait());
        QVERIFY(log->contains(QStringLiteral("Feature flags received: none")));
    }

    void unreadableFlagsKeepThePreviousOnes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not json") << 200 << QByteArray("<html>");
        QTest::newRow("flags not an object") << 200 << QByteArray(R"({"feature_flags": [1, 2]})");
        QTest::newRow("server error") << 502 << QByteArray();
    }

    void unreadableFlagsKeepThePreviousOnes() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        server->enqueue(
            QStringLiteral("/flags"),
            {200,
             QJsonDocument(flagsBody({{QStringLiteral("international_routing_enabled"), true}})).toJson()});
        server->enqueue(QStringLiteral("/flags"), {status, body});
        start();
        QTRY_VERIFY(analytics->featureFlag(QStringLiteral("international_routing_enabled")).has_value());

        bool completed = false;
        analytics->reloadFeatureFlags([&completed] { completed = true; });
        QTRY_VERIFY(completed);
        QCOMPARE(analytics->featureFlag(QStringLiteral("international_routing_enabled")), QVariant(true));
        QVERIFY(log->contains(QStringLiteral("Feature flags")));
    }

    void clientGoneWhileSending() {
        start();
        analytics->track(AnalyticsEvent::appLaunched());
        timer->fire();
        QCoreApplication::sendPostedEvents();
        // A second flush waits for the one under way.
        auto waiterEnded = std::make_shared<bool>(false);
        flushAndNote(client.get(), waiterEnded);
        QVERIFY(!*waiterEnded);
        analytics->configure({});
        provider.reset();
        client.reset();
        QTRY_VERIFY(*waiterEnded);
    }
};

ORVO_TEST_MAIN(tst_ProductAnalytics)
#include "tst_ProductAnalytics.moc"
