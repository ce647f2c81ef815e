#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Services/Language/LanguageIdentifier.h>
#include <TestSupport/TestMain.h>

#include <memory>

using namespace TessimarCore;
using Prefs = LanguageVariantPreferences;

Q_DECLARE_METATYPE(TessimarCore::LocaleParts)

namespace {

LocaleParts parts(const char* language, const char* script, const char* region) {
    const auto part = [](const char* value) -> std::optional<QString> {
        return value ? std::optional(QString::fromLatin1(value)) : std::nullopt;
    };
    return {part(language), part(script), part(region)};
}

const Prefs::Payload traditional{{QStringLiteral("zh"), QStringLiteral("zh-Hant-TW")},
                                 {QStringLiteral("en"), QStringLiteral("en-US")}};

} // namespace

class tst_LanguageVariants : public QObject {
    Q_OBJECT

    std::shared_ptr<CommonSettings::UserDefaults> defaults;
    int suite = 0;

private Q_SLOTS:
    void init() {
        defaults = CommonSettings::UserDefaults::suite(QStringLiteral("variants-%1").arg(++suite));
    }

    void groups() {
        QCOMPARE(Prefs::groups().size(), 2);
        QCOMPARE(Prefs::chinese().variants.size(), 3);
        QCOMPARE(Prefs::chinese().variant(QStringLiteral("zh-Hant-HK"))->displayName,
                 QStringLiteral("繁體中文（香港）"));
        QVERIFY(!Prefs::chinese().variant(QStringLiteral("zh-hant-hk")));
        QCOMPARE(Prefs::userDefaultsKey(QStringLiteral("en")),
                 QStringLiteral("OrvoKeyboard.LanguageVariantPreference.en"));
    }

    void localeParts_data() {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<LocaleParts>("expected");
        QTest::newRow("posix") << "zh_TW.UTF-8" << parts("zh", nullptr, "TW");
        QTest::newRow("bcp47 with script") << "zh-Hant-HK" << parts("zh", "hant", "HK");
        QTest::newRow("numeric region") << "es_419" << parts("es", nullptr, "419");
        QTest::newRow("modifier") << "de_DE@euro" << parts("de", nullptr, "DE");
        QTest::newRow("C locale") << "C.UTF-8" << LocaleParts{};
    }

    void localeParts() {
        QFETCH(QString, identifier);
        QFETCH(LocaleParts, expected);
        QCOMPARE(LocaleParts::fromIdentifier(identifier), expected);
    }

    void chineseDefaults_data() {
        QTest::addColumn<LocaleParts>("locale");
        QTest::addColumn<QString>("variant");
        QTest::newRow("zh TW") << parts("zh", nullptr, "TW") << "zh-Hant-TW";
        QTest::newRow("zh Hant") << parts("zh", "hant", nullptr) << "zh-Hant-TW";
        QTest::newRow("zh Hant MO") << parts("zh", "hant", "MO") << "zh-Hant-HK";
        QTest::newRow("zh HK") << parts("zh", nullptr, "HK") << "zh-Hant-HK";
        QTest::newRow("yue CN") << parts("yue", nullptr, "CN") << "zh-Hant-HK";
        QTest::newRow("yue Hans HK") << parts("yue", "hans", "HK") << "zh-Hans-CN";
        QTest::newRow("zh SG") << parts("zh", nullptr, "SG") << "zh-Hans-CN";
        QTest::newRow("cmn") << parts("cmn", nullptr, nullptr) << "zh-Hans-CN";
        QTest::newRow("fr FR") << parts("fr", nullptr, "FR") << "zh-Hans-CN";
        QTest::newRow("no language") << LocaleParts{} << "zh-Hans-CN";
    }

    void chineseDefaults() {
        QFETCH(LocaleParts, locale);
        QFETCH(QString, variant);
        QCOMPARE(Prefs::defaultVariantID(Prefs::chinese(), locale, {}), variant);
    }

    void englishDefaults_data() {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("variant");
        QTest::newRow("first english entry is Indian") << QStringList{"fr-FR", "en-IN"} << "en-GB";
        QTest::newRow("the first english entry decides") << QStringList{"en", "en-GB"} << "en-US";
        QTest::newRow("no english") << QStringList{"de-DE"} << "en-US";
        QTest::newRow("underscore form") << QStringList{"en_AU"} << "en-GB";
    }

    void englishDefaults() {
        QFETCH(QStringList, preferred);
        QFETCH(QString, variant);
        QCOMPARE(Prefs::defaultVariantID(Prefs::english(), parts("zh", nullptr, "CN"), preferred), variant);
    }

    void initialisation() {
        Prefs::initializeIfNeeded(defaults.get(), parts("zh", "hant", "HK"), {QStringLiteral("en-AU")});
        QCOMPARE(defaults->string(Prefs::userDefaultsKey(QStringLiteral("zh"))),
                 std::optional(QStringLiteral("zh-Hant-HK")));
        QCOMPARE(defaults->string(Prefs::userDefaultsKey(QStringLiteral("en"))),
                 std::optional(QStringLiteral("en-GB")));
        QCOMPARE(defaults->integer(Prefs::initializationVersionKey), 1);

        // A valid choice survives whatever the locale; a removed one is repaired though the version is set.
        Prefs::setSelectedVariantID(QStringLiteral("zh-Hant-TW"), Prefs::chinese(), defaults.get());
        defaults->removeObject(Prefs::userDefaultsKey(QStringLiteral("en")));
        defaults->set(7, Prefs::initializationVersionKey);
        Prefs::initializeIfNeeded(defaults.get(), parts("fr", nullptr, "FR"), {});
        QCOMPARE(defaults->string(Prefs::userDefaultsKey(QStringLiteral("zh"))),
                 std::optional(QStringLiteral("zh-Hant-TW")));
        QCOMPARE(defaults->string(Prefs::userDefaultsKey(QStringLiteral("en"))),
                 std::optional(QStringLiteral("en-US")));
        QCOMPARE(defaults->integer(Prefs::initializationVersionKey), 7);
    }

    void staleChoicesAreRepaired() {
        defaults->set(QStringLiteral("zh-Hans"), Prefs::userDefaultsKey(QStringLiteral("zh")));
        QCOMPARE(Prefs::selectedVariantID(Prefs::chinese(), defaults.get(), parts("zh", nullptr, "TW"), {}),
                 QStringLiteral("zh-Hant-TW"));
        QCOMPARE(defaults->string(Prefs::userDefaultsKey(QStringLiteral("zh"))),
                 std::optional(QStringLiteral("zh-Hant-TW")));
        Prefs::setSelectedVariantID(QStringLiteral("zh-Hant-MO"), Prefs::chinese(), defaults.get());
        QCOMPARE(defaults->string(Prefs::userDefaultsKey(QStringLiteral("zh"))),
                 std::optional(QStringLiteral("zh-Hant-TW")));
    }

    void dictationPayload() {
        const LocaleParts locale = parts("en", nullptr, "US");
        QCOMPARE(Prefs::dictationRequestPayload(true, std::nullopt, defaults.get(), locale, {}),
                 std::nullopt);
        QCOMPARE(Prefs::dictationRequestPayload(false, TranslationLanguage::japanese(), defaults.get(),
                                                locale, {}),
                 std::nullopt);
        const auto payload = Prefs::dictationRequestPayload(false, TranslationLanguage::automatic(),
                                                            defaults.get(), locale, {});
        QCOMPARE(payload, std::optional(Prefs::Payload{{QStringLiteral("zh"), QStringLiteral("zh-Hans-CN")},
                                                       {QStringLiteral("en"), QStringLiteral("en-US")}}));
        QCOMPARE(Prefs::dictationRequestPayload(false, std::nullopt, defaults.get(), locale, {}), payload);
    }

    void outputPreferences_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detected"); // empty: none
        QTest::addColumn<QString>("expected");
        QTest::newRow("simplified is converted") << "这个软件很好用"
                                                 << ""
                                                 << "這個軟件很好用";
        QTest::newRow("nothing to convert") << "你好"
                                            << ""
                                            << "你好";
        QTest::newRow("latin only") << "hello"
                                    << ""
                                    << "hello";
        QTest::newRow("kana") << "この会社は東京にある"
                              << ""
                              << "この会社は東京にある";
        QTest::newRow("han only, detected japanese") << "東京都渋谷区"
                                                     << "ja"
                                                     << "東京都渋谷区";
        QTest::newRow("han only, detected chinese") << "东京都涩谷区"
                                                    << "zh"
                                                    << "東京都澀谷區";
        QTest::newRow("han only that looks japanese") << "東京都渋谷区"
                                                      << ""
                                                      << "東京都渋谷区";
        QTest::newRow("detected english still checks") << "这是中文"
                                                       << "en"
                                                       << "這是中文";
    }

    void outputPreferences() {
        QFETCH(QString, text);
        QFETCH(QString, detected);
        QFETCH(QString, expected);
        const auto language = detected.isEmpty() ? std::nullopt : std::optional(detected);
        QCOMPARE(Prefs::applyingDictationOutputPreferences(text, traditional, language), expected);
    }

    void simplifiedChoiceNeverConverts() {
        const Prefs::Payload simplified{{QStringLiteral("zh"), QStringLiteral("zh-Hans-CN")}};
        QCOMPARE(Prefs::applyingDictationOutputPreferences(QStringLiteral("这个"), simplified, std::nullopt),
                 QStringLiteral("这个"));
        QCOMPARE(
            Prefs::applyingDictationOutputPreferences(QStringLiteral("这个"), std::nullopt, std::nullopt),
            QStringLiteral("这个"));
        QCOMPARE(
            Prefs::applyingDictationOutputPreferences(QStringLiteral("这个"), Prefs::Payload{}, std::nullopt),
            QStringLiteral("这个"));
    }

    void identification() {
        QVERIFY(Prefs::looksStronglyJapanese(QStringLiteral("ありがとう")));
        QVERIFY(Prefs::looksStronglyJapanese(QStringLiteral("渋谷駅")));
        QVERIFY(!Prefs::looksStronglyJapanese(QStringLiteral("我们在东京")));
        QVERIFY(!Prefs::looksStronglyJapanese(QStringLiteral("東京")));
        QVERIFY(!Prefs::looksStronglyJapanese(QStringLiteral("hello")));
        const auto korean = LanguageIdentifier::hypotheses(QStringLiteral("안녕하세요"), 4);
        QCOMPARE(korean.first().language, QStringLiteral("ko"));
        QVERIFY(LanguageIdentifier::hypotheses(QStringLiteral("hello"), 4).isEmpty());
        QCOMPARE(LanguageIdentifier::hypotheses(QStringLiteral("東京"), 1).size(), 1);
    }
};

ORVO_TEST_MAIN(tst_LanguageVariants)
#include "tst_LanguageVariants.moc"
