#include <CommonSettings/FeatureFlagManager.h>
#include <CommonSettings/HapticManager.h>
#include <TestSupport/TestMain.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUuid>

using namespace CommonSettings;

class tst_FeatureFlags : public QObject {
    Q_OBJECT

    std::shared_ptr<UserDefaults> defaults;

private Q_SLOTS:
    void init() {
        defaults = UserDefaults::suite(QStringLiteral("flags-") +
                                       QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    void catalogueDefaults() {
        FeatureFlagManager flags(*defaults);
        QVERIFY(flags.isEnabled(FeatureFlag::analyticsEnabled()));
        QVERIFY(!flags.isEnabled(FeatureFlag::newFeaturePreview()));
        QVERIFY(!flags.isEnabled(FeatureFlag::debugMode()));
        QVERIFY(!flags.isEnabled(FeatureFlag::showDeveloperOptions()));
    }

    void resolution_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("override");
        QTest::addColumn<bool>("expected");
        QTest::newRow("default") << QVariant() << QVariant() << false;
        QTest::newRow("stored on") << QVariant(true) << QVariant() << true;
        QTest::newRow("stored text ignored") << QVariant(QStringLiteral("true")) << QVariant() << false;
        QTest::newRow("override off beats stored on") << QVariant(true) << QVariant(false) << false;
        QTest::newRow("override on beats stored off") << QVariant(false) << QVariant(true) << true;
    }

    void resolution() {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, override);
        QFETCH(bool, expected);
        defaults->set(stored, FeatureFlag::debugMode().key);
        FeatureFlagManager flags(*defaults);
        if (override.isValid())
            flags.setOverride(override.toBool(), FeatureFlag::debugMode());
        QCOMPARE(flags.isEnabled(FeatureFlag::debugMode()), expected);
        flags.setOverride(std::nullopt, FeatureFlag::debugMode());
        QCOMPARE(flags.isEnabled(FeatureFlag::debugMode()),
                 stored.typeId() == QMetaType::Bool && stored.toBool());
    }

    void overridesPersistAndClear() {
        {
            FeatureFlagManager flags(*defaults);
            flags.setOverride(true, FeatureFlag::newFeaturePreview());
        }
        FeatureFlagManager reloaded(*defaults);
        QVERIFY(reloaded.isEnabled(FeatureFlag::newFeaturePreview()));
        reloaded.clearAllOverrides();
        QCOMPARE(defaults->data(QStringLiteral("featureFlagOverrides")), QByteArray("{}"));
    }

    void unreadableOverridesCountAsNone() {
        defaults->set(QByteArray("not json"), QStringLiteral("featureFlagOverrides"));
        FeatureFlagManager flags(*defaults);
        QVERIFY(flags.isEnabled(FeatureFlag::analyticsEnabled()));
        QCOMPARE(defaults->data(QStringLiteral("featureFlagOverrides")), QByteArray("not json"));
        flags.setOverride(false, FeatureFlag::analyticsEnabled());
        QCOMPARE(defaults->data(QStringLiteral("featureFlagOverrides")),
                 QByteArray("{\"ff_analytics_enabled\":false}"));
    }

    void viewShowsContentOnlyWhileTheFlagIsOn() {
        FeatureFlagManager flags(*defaults);
        QQmlEngine engine;
        FeatureFlagManager::registerWithQml(engine, flags);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import "qrc:/CommonSettings"
            FeatureFlagView {
                flagKey: "ff_debug_mode"
                enabledContent: Component { Rectangle { implicitWidth: 40; implicitHeight: 20 } }
            })",
                          QUrl());
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        auto* item = qobject_cast<QQuickItem*>(view.get());
        QCOMPARE(item->implicitWidth(), 0.0); // off: an empty view that takes no room
        flags.setOverride(true, FeatureFlag::debugMode());
        QCOMPARE(item->implicitWidth(), 40.0);
        flags.setOverride(false, FeatureFlag::debugMode());
        QCOMPARE(item->implicitHeight(), 0.0);
    }

    void keypressStrengthResolution_data() {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty, legacy on") << QVariant(QString()) << true << "standard";
        QTest::newRow("unknown, legacy off") << QVariant(QStringLiteral("loud")) << false << "off";
        QTest::newRow("named wins over legacy off") << QVariant(QStringLiteral("light")) << false << "light";
        QTest::newRow("absent, legacy on") << QVariant() << true << "standard";
    }

    void keypressStrengthResolution() {
        QFETCH(QVariant, raw);
        QFETCH(bool, legacy);
        QFETCH(QString, expected);
        const std::optional<QString> rawValue = raw.isValid() ? std::optional(raw.toString()) : std::nullopt;
        QCOMPARE(KeyboardKeypressHapticStrengths::rawValue(
                     KeyboardKeypressHapticStrengths::resolved(rawValue, legacy)),
                 expected);
    }

    void preparationModesByRawValue() {
        QCOMPARE(
            KeyboardExtensionHapticPreparationModes::fromRawValue(QStringLiteral("prepareSelectionOnAppear")),
            KeyboardExtensionHapticPreparationMode::prepareSelectionOnAppear);
        QCOMPARE(KeyboardExtensionHapticPreparationModes::fromRawValue(QStringLiteral("other")),
                 std::nullopt);
    }
};

ORVO_TEST_MAIN(tst_FeatureFlags)
#include "tst_FeatureFlags.moc"
