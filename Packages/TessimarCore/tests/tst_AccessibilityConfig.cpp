#include <CommonKit/DecodingError.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Accessibility/AccessibilityConfigManager.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>
#include <mutex>

using namespace TessimarCore;

namespace {

class CapturingLog : public CommonKit::UnifiedLog {
public:
    bool isEnabled(Type) const override { return true; }
    void write(Type, const QString&, const QString& category, const QString& line) override {
        std::lock_guard lock(mutex);
        if (category == QLatin1String("AccessibilityConfig"))
            lines.append(line);
    }
    QStringList take() {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
    std::mutex mutex;
    QStringList lines;
};

bool mentions(const QStringList& lines, const QString& text) {
    for (const QString& line : lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

AccessibilityConfig policy() {
    AccessibilityConfig config;
    config.app.whitelist.exact = {QStringLiteral("org.example.Both")};
    config.app.blacklist.exact = {QStringLiteral("org.example.Both"), QStringLiteral("org.example.Secret")};
    config.app.blacklist.regex = {QStringLiteral("(unclosed"), QStringLiteral("bank")};
    config.url.whitelist.domain = {QStringLiteral("docs.example.com")};
    config.url.blacklist.prefix = {QStringLiteral("https://mail.")};
    config.url.blacklist.domain = {QStringLiteral("example.com")};
    config.url.blacklist.regex = {QStringLiteral("/private/")};
    return config;
}

void writeJson(const QString& path, const QJsonObject& object) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(object).toJson());
}

} // namespace

class tst_AccessibilityConfig : public QObject {
    Q_OBJECT

    std::shared_ptr<CapturingLog> log = std::make_shared<CapturingLog>();
    QString folder;
    int round = 0;
    QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

    AccessibilityConfigManager makeManager() {
        return AccessibilityConfigManager(folder, [this] { return now; });
    }

    void writeMeta(const QDateTime& fetched) {
        writeMeta(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).msecsTo(fetched) / 1000.0);
    }

    void writeMeta(double fetchDate) {
        writeJson(folder + QStringLiteral("/accessibility_config_meta.json"),
                  {{QStringLiteral("fetchDate"), fetchDate}, {QStringLiteral("version"), 3}});
    }

private Q_SLOTS:
    void initTestCase() { CommonKit::LogKit::shared().setUnifiedLog(log); }

    void init() {
        folder = TestSupport::scratchPath(QStringLiteral("accessibility-%1").arg(++round));
        QDir().mkpath(folder);
        log->take();
    }

    void builtInPolicyAllowsEverything() {
        const AccessibilityConfig config = AccessibilityConfig::builtIn();
        QVERIFY(config.shouldCollectContext(QStringLiteral("org.example.Any"),
                                            QStringLiteral("https://x.example/")));
        QVERIFY(config.shouldCollectContext(QString(), std::nullopt));
        QVERIFY(!config.shouldAttemptInsert(QStringLiteral("org.example.Any"), std::nullopt, false));
        QVERIFY(config.shouldAttemptInsert(QStringLiteral("org.example.Any"), std::nullopt, true));
    }

    void decisions_data() {
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<QString>("url"); // empty: no address
        QTest::addColumn<bool>("collect");
        QTest::addColumn<bool>("insert");
        QTest::newRow("in both app lists") << "org.example.Both"
                                           << "" << true << true;
        QTest::newRow("blacklisted exactly") << "org.example.Secret"
                                             << "" << false << false;
        QTest::newRow("regex in any case, anywhere") << "com.BigBank.app"
                                                     << "" << false << false;
        QTest::newRow("exact needs the identical id") << "org.example.secret"
                                                      << "" << true << false;
        QTest::newRow("blacklisted app, whitelisted page") << "org.example.Secret"
                                                           << "https://docs.example.com/a" << false << false;
        QTest::newRow("whitelisted app, blacklisted page") << "org.example.Both"
                                                           << "https://example.com/a" << false << true;
        QTest::newRow("subdomain is not its parent") << "org.example.Any"
                                                     << "https://www.example.com/" << true << false;
        QTest::newRow("prefix") << "org.example.Any"
                                << "https://mail.example.org/inbox" << false << false;
        QTest::newRow("address without scheme: no domain") << "org.example.Any"
                                                           << "example.com/path" << true << false;
        QTest::newRow("address without scheme: regex") << "org.example.Any"
                                                       << "example.com/private/x" << false << false;
        QTest::newRow("whitelisted page") << "org.example.Any"
                                          << "https://docs.example.com/x" << true << true;
    }

    void decisions() {
        QFETCH(QString, bundleId);
        QFETCH(QString, url);
        QFETCH(bool, collect);
        QFETCH(bool, insert);
        const auto address = url.isEmpty() ? std::nullopt : std::optional(url);
        QCOMPARE(policy().shouldCollectContext(bundleId, address), collect);
        QCOMPARE(policy().shouldAttemptInsert(bundleId, address, false), insert);
    }

    void json() {
        QCOMPARE(AccessibilityConfig::fromJson(policy().toJson()), policy());
        QJsonObject missingPrefix = policy().toJson();
        QJsonObject url = missingPrefix.value(QStringLiteral("url")).toObject();
        QJsonObject whitelist = url.value(QStringLiteral("whitelist")).toObject();
        whitelist.remove(QStringLiteral("prefix"));
        url.insert(QStringLiteral("whitelist"), whitelist);
        missingPrefix.insert(QStringLiteral("url"), url);
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, AccessibilityConfig::fromJson(missingPrefix));
        QJsonObject textVersion = policy().toJson();
        textVersion.insert(QStringLiteral("version"), QStringLiteral("1"));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, AccessibilityConfig::fromJson(textVersion));
    }

    void withoutCacheFiles() {
        auto manager = makeManager();
        QCOMPARE(manager.config(), AccessibilityConfig::builtIn());
        QVERIFY(mentions(log->take(), QStringLiteral("No cached config, using local default")));
        TestSupport::await(manager.loadConfig());
        const QStringList lines = log->take();
        QVERIFY(mentions(lines, QStringLiteral("Cache expired, refreshing remote config...")));
        QVERIFY(mentions(lines, QStringLiteral("Remote config refresh not implemented yet")));
    }

    void cachedPolicyIsUsed() {
        writeJson(folder + QStringLiteral("/accessibility_config.json"), policy().toJson());
        auto manager = makeManager();
        QCOMPARE(manager.config(), policy());
        QVERIFY(manager.isAppBlacklisted(QStringLiteral("org.example.Secret")));
        QVERIFY(mentions(log->take(), QStringLiteral("Loaded cached config (version 1)")));
    }

    void olderPolicyVersionIsDiscarded() {
        AccessibilityConfig old = policy();
        old.version = 0;
        writeJson(folder + QStringLiteral("/accessibility_config.json"), old.toJson());
        auto manager = makeManager();
        QCOMPARE(manager.config(), AccessibilityConfig::builtIn());
        QVERIFY(mentions(log->take(), QStringLiteral("Loaded cached config (version 1)")));
    }

    void damagedCacheIsDeleted_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("not json") << QByteArray("{version: 1");
        QTest::newRow("missing key") << QByteArray("{\"version\": 1, \"app\": {}}");
    }

    void damagedCacheIsDeleted() {
        QFETCH(QByteArray, contents);
        QFile file(folder + QStringLiteral("/accessibility_config.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        writeMeta(now);
        auto manager = makeManager();
        QCOMPARE(manager.config(), AccessibilityConfig::builtIn());
        QVERIFY(!QFile::exists(manager.configPath()));
        QVERIFY(!QFile::exists(manager.metaPath()));
        const QStringList lines = log->take();
        QVERIFY(mentions(lines, QStringLiteral("Failed to load cached config: ")));
        QVERIFY(mentions(lines, QStringLiteral("Deleted corrupted cache files, will refresh on next load")));
        TestSupport::await(manager.loadConfig());
        QVERIFY(!mentions(log->take(), QStringLiteral("Failed to load")));
    }

    void metadataAge_data() {
        QTest::addColumn<int>("hoursOld");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("23 hours") << 23 << true;
        QTest::newRow("24 hours") << 24 << false;
        QTest::newRow("in the future") << -2 << true;
    }

    void metadataAge() {
        QFETCH(int, hoursOld);
        QFETCH(bool, fresh);
        writeMeta(now.addSecs(-3600 * hoursOld));
        auto manager = makeManager();
        log->take();
        TestSupport::await(manager.loadConfig());
        const QStringList lines = log->take();
        QCOMPARE(mentions(lines, QStringLiteral("Cache still valid, skipping remote refresh")), fresh);
        QCOMPARE(mentions(lines, QStringLiteral("Cache expired")), !fresh);
        // A metadata file without a policy file leaves the built-in policy in force.
        QCOMPARE(manager.config(), AccessibilityConfig::builtIn());
    }

    // The metadata file is read as stored: a fetch date beyond any date's range is still only old or new.
    void metadataDateOutOfRange_data() {
        QTest::addColumn<double>("fetchDate");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("far future") << 1e300 << true;
        QTest::newRow("far past") << -1e300 << false;
    }

    void metadataDateOutOfRange() {
        QFETCH(double, fetchDate);
        QFETCH(bool, fresh);
        writeMeta(fetchDate);
        auto manager = makeManager();
        log->take();
        TestSupport::await(manager.loadConfig());
        QCOMPARE(mentions(log->take(), QStringLiteral("Cache still valid, skipping remote refresh")), fresh);
    }
};

ORVO_TEST_MAIN(tst_AccessibilityConfig)
#include "tst_AccessibilityConfig.moc"
