#include "RecordingAnalyticsProvider.h"

#include <AnalyticsKit/Analytics.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QSignalSpy>
#include <QTest>

#include <MainApp/Views/Settings/CrossPlatformPromoCard.h>

using namespace OrvoKeyboard;

// The card that points to the other platforms, with a recording analytics back end and the program's real
// standard defaults: which "cross_platform_promo" events it sends, and that a dismissal lasts.
class tst_CrossPlatformPromoCard : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingAnalyticsProvider> provider;
    std::unique_ptr<AnalyticsKit::Analytics> analytics;
    QList<QUrl> opened;

    std::unique_ptr<CrossPlatformPromoCard> card(bool isActive, bool preview = false) {
        return std::make_unique<CrossPlatformPromoCard>(
            isActive, CrossPlatformPromoCard::Collaborators{AppConfig::standardDefaults(), analytics.get(),
                                                            [this](const QUrl& url) {
                                                                opened.append(url);
                                                                return true;
                                                            },
                                                            preview});
    }
    QStringList actions() const {
        QStringList sent;
        for (const auto& event : provider->trackedEvents()) {
            if (event.name == CrossPlatformPromoCard::eventName)
                sent.append(
                    event.parameters.value_or(QVariantMap()).value(QStringLiteral("action")).toString());
        }
        return sent;
    }

private Q_SLOTS:
    void init() {
        for (const auto& defaults : {AppConfig::sharedDefaults(), AppConfig::standardDefaults()})
            for (const QString& key : defaults->keys())
                defaults->removeObject(key);
        provider = std::make_shared<RecordingAnalyticsProvider>();
        analytics = std::make_unique<AnalyticsKit::Analytics>();
        analytics->configure({provider});
        opened.clear();
    }

    void dismissedAtStartTakesNoSpaceAndSendsNothing() {
        AppConfig::standardDefaults()->set(true, CrossPlatformPromoCard::dismissedKey);
        const auto made = card(true);
        made->appeared();
        QVERIFY(made->dismissed());
        QCOMPARE(actions(), QStringList());
    }

    void oneImpressionOnceShownAndOnlyOne() {
        const auto made = card(false);
        made->appeared();
        QCOMPARE(actions(), QStringList());
        made->setActive(true);
        QCOMPARE(actions(), QStringList{QStringLiteral("impression")});
        made->setActive(false);
        made->setActive(true);
        made->appeared();
        QCOMPARE(actions(), QStringList{QStringLiteral("impression")});
        // A card made anew may send its own.
        const auto again = card(true);
        again->appeared();
        QCOMPARE(actions(), (QStringList{"impression", "impression"}));
    }

    void theEventsParameters_data() {
        QTest::addColumn<std::optional<QString>>("language");
        QTest::addColumn<QString>("locale");
        QTest::addRow("no interface language stored") << std::optional<QString>() << "en";
        QTest::addRow("a stored interface language") << std::optional<QString>("zh-Hant") << "zh-Hant";
    }
    void theEventsParameters() {
        QFETCH(std::optional<QString>, language);
        QFETCH(QString, locale);
        if (language)
            AppConfig::sharedDefaults()->set(*language, AppConfig::selectedLanguageKey);
        const auto made = card(true);
        made->open();
        QCOMPARE(opened, QList<QUrl>{AppConfig::downloadURL()});
        const auto events = provider->trackedEvents();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().name, QStringLiteral("cross_platform_promo"));
        QCOMPARE(*events.first().parameters, (QVariantMap{{"action", "open"},
                                                          {"surface", "settings"},
                                                          {"current_platform", "macos"},
                                                          {"promoted_platforms", "ios,windows,android"},
                                                          {"locale", locale}}));
    }

    void closingHidesItForGood() {
        AppConfig::sharedDefaults()->set(QStringLiteral("ja"), AppConfig::selectedLanguageKey);
        const auto made = card(true);
        made->appeared();
        QSignalSpy hidden(made.get(), &CrossPlatformPromoCard::dismissedChanged);
        made->dismiss();
        QVERIFY(made->dismissed());
        QCOMPARE(hidden.size(), 1);
        QCOMPARE(actions(), (QStringList{"impression", "dismiss"}));
        QCOMPARE(provider->trackedEvents().last().parameters->value(QStringLiteral("locale")),
                 QVariant(QStringLiteral("ja")));
        // On a new page it stays hidden and sends nothing.
        const auto next = card(true);
        next->appeared();
        QVERIFY(next->dismissed());
        QCOMPARE(actions().size(), 2);
        QVERIFY(AppConfig::standardDefaults()->boolValue(CrossPlatformPromoCard::dismissedKey));
    }

    void aPreviewSendsNothing() {
        const auto made = card(true, true);
        made->appeared();
        made->open();
        made->dismiss();
        QCOMPARE(provider->trackedEvents().size(), 0);
        QCOMPARE(opened.size(), 1);
        QVERIFY(made->dismissed());
    }
};

ORVO_TEST_MAIN(tst_CrossPlatformPromoCard)
#include "tst_CrossPlatformPromoCard.moc"
