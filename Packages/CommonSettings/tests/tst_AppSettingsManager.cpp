#include <CommonSettings/AppSettingsManager.h>
#include <CommonSettings/AppStorageKey.h>
#include <TestSupport/TestMain.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QUuid>

using namespace CommonSettings;

class tst_AppSettingsManager : public QObject {
    Q_OBJECT

    std::shared_ptr<UserDefaults> defaults;

private Q_SLOTS:
    void init() {
        defaults = UserDefaults::suite(QStringLiteral("settings-") +
                                       QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    void freshStore() {
        AppSettingsManager settings(*defaults);
        QVERIFY(!settings.hasCompletedOnboarding());
        QCOMPARE(settings.themeMode(), ThemeMode::system);
        QVERIFY(settings.notificationsEnabled());
        QCOMPARE(settings.appOpenCount(), 0);
        QVERIFY(!settings.hasRequestedReview());
        QCOMPARE(settings.lastOpenedDate(), std::nullopt);
        QVERIFY(!settings.shouldRequestReview());
    }

    void reviewIsRequestedFromTheFifthOpen() {
        AppSettingsManager settings(*defaults);
        QSignalSpy reviewChanged(&settings, &AppSettingsManager::shouldRequestReviewChanged);
        for (int open = 1; open <= 4; ++open)
            settings.recordAppOpen();
        QVERIFY(!settings.shouldRequestReview());
        settings.recordAppOpen();
        QVERIFY(settings.shouldRequestReview());
        QVERIFY(settings.lastOpenedDate());
        settings.markReviewRequested();
        QVERIFY(!settings.shouldRequestReview());
        settings.recordAppOpen();
        QVERIFY(!settings.shouldRequestReview());
        QCOMPARE(reviewChanged.count(), 2);
        QCOMPARE(defaults->integer(AppStorageKey::appOpenCount), 6);
    }

    void storedValuesAreReadWithTheirRules() {
        defaults->set(7, AppStorageKey::themeMode);
        defaults->set(QStringLiteral("no"), AppStorageKey::notificationsEnabled);
        AppSettingsManager settings(*defaults);
        QCOMPARE(settings.themeModeRawValue(), 7);
        QCOMPARE(settings.themeMode(), ThemeMode::system);
        QVERIFY(settings.notificationsEnabled()); // on unless a truth value says otherwise
    }

    void writingTheSameValueStoresWithoutNotifying() {
        AppSettingsManager settings(*defaults);
        settings.setHasCompletedOnboarding(true);
        QSignalSpy changed(&settings, &AppSettingsManager::hasCompletedOnboardingChanged);
        defaults->removeObject(AppStorageKey::hasCompletedOnboarding);
        settings.setHasCompletedOnboarding(true);
        QCOMPARE(changed.count(), 0);
        QVERIFY(defaults->boolValue(AppStorageKey::hasCompletedOnboarding));
    }

    void resetKeepsTheLastOpenedDate() {
        AppSettingsManager settings(*defaults);
        settings.setThemeMode(ThemeMode::dark);
        settings.recordAppOpen();
        settings.resetAllSettings();
        QCOMPARE(settings.themeModeRawValue(), 0);
        QCOMPARE(settings.appOpenCount(), 0);
        QVERIFY(settings.lastOpenedDate());
    }

    void themeModes_data() {
        QTest::addColumn<int>("raw");
        QTest::addColumn<bool>("isCase");
        QTest::addColumn<QString>("name");
        QTest::newRow("system") << 0 << true << "System";
        QTest::newRow("light") << 1 << true << "Light";
        QTest::newRow("dark") << 2 << true << "Dark";
        QTest::newRow("3") << 3 << false << "";
        QTest::newRow("-1") << -1 << false << "";
    }

    void themeModes() {
        QFETCH(int, raw);
        QFETCH(bool, isCase);
        QFETCH(QString, name);
        const auto mode = ThemeModes::fromRawValue(raw);
        QCOMPARE(mode.has_value(), isCase);
        if (mode)
            QCOMPARE(ThemeModes::displayName(*mode), name);
    }

    void appliedThemeFollowsTheSetting() {
        AppSettingsManager settings(*defaults);
        applyTheme(settings);
        settings.setThemeMode(ThemeMode::dark);
        const int darkWindow = QGuiApplication::palette().color(QPalette::Window).lightness();
        settings.setThemeMode(ThemeMode::light);
        const int lightWindow = QGuiApplication::palette().color(QPalette::Window).lightness();
        QVERIFY(darkWindow < 100);
        QVERIFY(lightWindow > 200);
    }
};

ORVO_TEST_MAIN(tst_AppSettingsManager)
#include "tst_AppSettingsManager.moc"
