#include <CommonAuth/ServiceClientDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ServiceOriginOverride.h>
#include <TestSupport/TestMain.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using CommonKit::BundleInfo;
using OrvoKeyboard::ServiceOriginOverride;

namespace {

QProcessEnvironment withOrigins(const QByteArray& json) {
    QProcessEnvironment environment;
    environment.insert(ServiceOriginOverride::environmentVariable, QString::fromUtf8(json));
    return environment;
}

// Origins as the variable holds them, built rather than written out: moc misreads raw literals holding "//".
QByteArray json(const QVariantMap& origins) {
    return QJsonDocument(QJsonObject::fromVariantMap(origins)).toJson(QJsonDocument::Compact);
}

BundleInfo builtIn() {
    BundleInfo info;
    info.identifier = QStringLiteral("com.orvokeyboard.mac.menubar");
    info.infoDictionary.insert(QStringLiteral("AppVariant"), QStringLiteral("beta"));
    return info;
}

} // namespace

class tst_ServiceOriginOverride : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void applied_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QVariantMap>("added");
        const QString local = QStringLiteral("http://127.0.0.1:40123");
        QTest::newRow("one origin") << json({{"OrvoAPIOrigin", local}})
                                    << QVariantMap{{"OrvoAPIOrigin", local}};
        const QVariantMap several{{"OrvoAPIOrigin", local},
                                  {"OrvoStreamingASROrigin", "https://a.test"},
                                  {"OrvoRegionPingCNOrigin", local + '/'}};
        QTest::newRow("every service") << json(several) << several;
        QTest::newRow("unknown key") << json({{"KeychainAccessGroup", local}}) << QVariantMap();
        QTest::newRow("variant is not an origin") << json({{"AppVariant", "alpha"}}) << QVariantMap();
        QTest::newRow("path") << json({{"OrvoAPIOrigin", local + "/api"}}) << QVariantMap();
        QTest::newRow("query") << json({{"OrvoAPIOrigin", local + "?x=1"}}) << QVariantMap();
        QTest::newRow("user info") << json({{"OrvoAPIOrigin", "http:" + QString(2, '/') + "u:p@127.0.0.1:1"}})
                                   << QVariantMap();
        QTest::newRow("other scheme")
            << json({{"OrvoAPIOrigin", "file:" + QString(3, '/') + "etc/passwd"}}) << QVariantMap();
        QTest::newRow("not text") << json({{"OrvoAPIOrigin", 7}}) << QVariantMap();
        QTest::newRow("bad entry beside a good one")
            << json({{"OrvoAPIOrigin", "ftp:" + QString(2, '/') + "x"}, {"OrvoAPIEdgeOrigin", local}})
            << QVariantMap{{"OrvoAPIEdgeOrigin", local}};
        QTest::newRow("not an object") << QByteArray("[\"OrvoAPIOrigin\"]") << QVariantMap();
        QTest::newRow("not JSON") << QByteArray("OrvoAPIOrigin=127.0.0.1") << QVariantMap();
    }
    void applied() {
        QFETCH(QByteArray, json);
        QFETCH(QVariantMap, added);
        const BundleInfo info = ServiceOriginOverride::applied(builtIn(), withOrigins(json));
        QVariantMap expected = builtIn().infoDictionary;
        expected.insert(added);
        QCOMPARE(info.infoDictionary, expected);
        QCOMPARE(info.identifier, builtIn().identifier);
    }

    void withoutTheVariableNothingChanges() {
        QCOMPARE(ServiceOriginOverride::applied(builtIn(), QProcessEnvironment()).infoDictionary,
                 builtIn().infoDictionary);
    }

    // The programs' own readers of the origins see the override once the bundle information is set.
    void serviceAddressesFollowTheOverride() {
        qputenv("ORVO_SERVICE_ORIGINS", json({{"OrvoAPIOrigin", QStringLiteral("http://127.0.0.1:40123")}}));
        BundleInfo::setMain(ServiceOriginOverride::applied(builtIn()));
        qunsetenv("ORVO_SERVICE_ORIGINS");
        QCOMPARE(CommonAuth::ServiceClientDefaults::primaryServiceBaseURL(),
                 QUrl(QStringLiteral("http://127.0.0.1:40123/api/internal/v1")));
        QCOMPARE(OrvoKeyboard::AppConfig::apiBaseURL(),
                 QUrl(QStringLiteral("http://127.0.0.1:40123/api/internal/v1")));
        QCOMPARE(OrvoKeyboard::AppConfig::apiBaseURLEdge().host(),
                 QStringLiteral("edge-api.orvokeyboard.com"));
    }
};

ORVO_TEST_MAIN(tst_ServiceOriginOverride)
#include "tst_ServiceOriginOverride.moc"
