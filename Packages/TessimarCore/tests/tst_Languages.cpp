#include <CommonKit/DecodingError.h>
#include <TessimarCore/Models/LanguageVariantOption.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Models/TranslationLanguage.h>
#include <TestSupport/TestMain.h>

#include <QJsonObject>
#include <QSet>

using namespace TessimarCore;
using Resolver = PreferredLanguagesResolver;

class tst_Languages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void translationTable() {
        const auto& all = TranslationLanguage::allCases();
        QCOMPARE(all.size(), std::size_t(18));
        QCOMPARE(all.front(), TranslationLanguage::automatic());
        QCOMPARE(all.back().id, QStringLiteral("Arabic"));
        QCOMPARE(TranslationLanguage::chineseTraditional().languageLabel,
                 QStringLiteral("Traditional Chinese (繁體中文)"));
        QCOMPARE(TranslationLanguage::automatic().languageLabel, QString());
    }

    void translationRawValues() {
        QCOMPARE(TranslationLanguage::fromRawValue(QStringLiteral("Cantonese"))->id,
                 QStringLiteral("CantoneseTraditional"));
        QVERIFY(!TranslationLanguage::fromRawValue(QStringLiteral("chinese")));
        QCOMPARE(TranslationLanguage::fromRawValue(QStringLiteral("Auto")), TranslationLanguage::automatic());
        QCOMPARE(TranslationLanguage::automatic().apiValue(), std::nullopt);
        QCOMPARE(TranslationLanguage::japanese().apiValue(), std::optional(QStringLiteral("Japanese")));
    }

    void translationJson() {
        QCOMPARE(TranslationLanguage::german().toJson(), QJsonValue(QStringLiteral("German")));
        QCOMPARE(TranslationLanguage::fromJson(QJsonValue(QStringLiteral("Korean"))),
                 TranslationLanguage::korean());
        try {
            TranslationLanguage::fromJson(QJsonValue(QStringLiteral("Cantonese")));
            QFAIL("the legacy id is not decoded");
        } catch (const CommonKit::DecodingError& error) {
            QCOMPARE(error.message(), QStringLiteral("Unknown TranslationLanguage: Cantonese"));
        }
    }

    void translationIdentityIsTheId() {
        TranslationLanguage relabelled = TranslationLanguage::french();
        relabelled.languageLabel = QStringLiteral("Français");
        QCOMPARE(relabelled, TranslationLanguage::french());
        QCOMPARE(qHash(relabelled), qHash(TranslationLanguage::french()));
    }

    void smartDefault_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en") << "en_US"
                            << "Chinese";
        QTest::newRow("no language") << "C"
                                     << "Chinese";
        QTest::newRow("zh") << "zh_CN"
                            << "English";
        QTest::newRow("yue") << "yue_HK"
                             << "English";
        QTest::newRow("ja") << "ja_JP"
                            << "English";
        QTest::newRow("fr") << "fr_FR"
                            << "English";
    }

    void smartDefault() {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(TranslationLanguage::smartDefault(QLocale(locale)).id, expected);
    }

    void resolvedMergesWithoutNormalising() {
        const Resolver::Sources sources{
            {QStringLiteral("zh-Hans-CN"), QStringLiteral("en-US")},
            {QStringLiteral("en-US"), QStringLiteral("ja-JP"), QStringLiteral("en_US")},
            {QStringLiteral("zh-Hans-CN")}};
        QCOMPARE(Resolver::resolved(sources),
                 (QStringList{QStringLiteral("zh-Hans-CN"), QStringLiteral("en-US"), QStringLiteral("ja-JP"),
                              QStringLiteral("en_US")}));
        QCOMPARE(Resolver::resolved(Resolver::Sources{}), QStringList{QStringLiteral("en")});
    }

    void platformSourcesReadTheLanguageEnvironment() {
        qputenv("LANGUAGE", "zh_TW.UTF-8:en_GB");
        QCOMPARE(Resolver::resolvedRaw(),
                 std::optional(QStringList{QStringLiteral("zh_TW"), QStringLiteral("en_GB")}));
        QCOMPARE(Resolver::wirePreferredLanguages(),
                 std::optional(QStringList{QStringLiteral("zh-TW"), QStringLiteral("en-GB")}));
        qputenv("LANGUAGE", "");
        qputenv("LC_ALL", "");
        qputenv("LC_MESSAGES", "C");
        qputenv("LANG", "de_DE.UTF-8@euro");
        QCOMPARE(Resolver::resolvedRaw(), std::optional(QStringList{QStringLiteral("de_DE")}));
        qputenv("LANG", "C.UTF-8");
        QCOMPARE(Resolver::resolvedRaw(), std::nullopt);
        QCOMPARE(Resolver::wirePreferredLanguages(), std::nullopt);

        Resolver::setApplicationLanguages({QStringLiteral("ko")});
        QVERIFY(Resolver::resolved().contains(QStringLiteral("ko")));
        Resolver::setApplicationLanguages({});
    }

    void wireTags_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("canonical"); // empty: none
        QTest::newRow("underscores") << "zh_hans_cn"
                                     << "zh-Hans-CN";
        QTest::newRow("spaces and case") << " EN-us "
                                         << "en-US";
        QTest::newRow("numeric region") << "es-419"
                                        << "es-419";
        QTest::newRow("extension dropped") << "de-DE-u-co-phonebk"
                                           << "de-DE";
        QTest::newRow("private use dropped") << "sr-Latn-RS-x-priv"
                                             << "sr-Latn-RS";
        QTest::newRow("grandfathered") << "zh-min-nan"
                                       << "";
        QTest::newRow("undetermined") << "und"
                                      << "";
        QTest::newRow("undetermined with script") << "und-Latn"
                                                  << "";
        QTest::newRow("too long a language") << "english"
                                             << "";
        QTest::newRow("trailing hyphen") << "zh-Hant-TW-"
                                         << "";
    }

    void wireTags() {
        QFETCH(QString, tag);
        QFETCH(QString, canonical);
        const auto result = Resolver::normalizedWireTag(tag);
        QCOMPARE(result.value_or(QString()), canonical);
        QCOMPARE(result.has_value(), !canonical.isEmpty());
    }

    void wireList() {
        QStringList twelve;
        for (const char* tag : {"en", "fr", "de", "it", "es", "pt", "ru", "ja", "ko", "zh", "th", "vi"})
            twelve.append(QString::fromLatin1(tag));
        QCOMPARE(Resolver::wirePreferredLanguages(twelve), std::optional(twelve.first(8)));
        QCOMPARE(Resolver::wirePreferredLanguages(
                     QStringList{QStringLiteral("en_US"), QStringLiteral("en-us"), QStringLiteral("EN-US")}),
                 std::optional(QStringList{QStringLiteral("en-US")}));
        QCOMPARE(Resolver::wirePreferredLanguages(QStringList{QStringLiteral("und")}), std::nullopt);
        QCOMPARE(Resolver::wirePreferredLanguages(std::nullopt), std::nullopt);
    }

    void identifierTests_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("japaneseOrKorean");
        QTest::addColumn<bool>("simplified");
        QTest::newRow("zh_TW") << "zh_TW" << true << false << false;
        QTest::newRow("cmn-Hans") << "cmn-Hans" << true << false << false;
        QTest::newRow("yue") << "yue" << true << false << false;
        QTest::newRow("zho") << "zho" << false << false << false;
        QTest::newRow("z") << "z" << false << false << false;
        QTest::newRow("empty") << "" << false << false << false;
        QTest::newRow("ja-JP") << "ja-JP" << false << true << false;
        QTest::newRow("KO") << "KO" << false << true << false;
        QTest::newRow("jv") << "jv" << false << false << false;
        QTest::newRow("zh") << "zh" << true << false << true;
        QTest::newRow("zh-Hans-HK") << "zh-Hans-HK" << true << false << true;
        QTest::newRow("zh-hans-tw") << "zh-hans-tw" << true << false << true;
        QTest::newRow("zh_CN") << "zh_CN" << true << false << true;
        QTest::newRow("zh-SG") << "zh-SG" << true << false << true;
        QTest::newRow("zh-Hant") << "zh-Hant" << true << false << false;
        QTest::newRow("zh-hant-cn") << "zh-hant-cn" << true << false << false;
        QTest::newRow("zh-HK") << "zh-HK" << true << false << false;
        QTest::newRow("zh-MO") << "zh-MO" << true << false << false;
    }

    void identifierTests() {
        QFETCH(QString, tag);
        QFETCH(bool, chinese);
        QFETCH(bool, japaneseOrKorean);
        QFETCH(bool, simplified);
        QCOMPARE(Resolver::isChineseIdentifier(tag), chinese);
        QCOMPARE(Resolver::isKnownNonChineseCJKIdentifier(tag), japaneseOrKorean);
        QCOMPARE(Resolver::isSimplifiedChineseIdentifier(tag), simplified);
    }

    void normalizedIdentifier() {
        QCOMPARE(Resolver::normalizedIdentifier(QStringLiteral(" zh_Hant ")),
                 std::optional(QStringLiteral("zh-hant")));
        QCOMPARE(Resolver::normalizedIdentifier(QStringLiteral("  ")), std::nullopt);
        QCOMPARE(Resolver::normalizedIdentifier(std::nullopt), std::nullopt);
    }

    void variantOptionJson() {
        const LanguageVariantOption option{QStringLiteral("en-GB"), QStringLiteral("English (UK)"),
                                           QStringLiteral("settings.languageVariant.option.enGB")};
        QCOMPARE(LanguageVariantOption::fromJson(option.toJson()), option);
        QJsonObject missing = option.toJson();
        missing.remove(QStringLiteral("displayNameKey"));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, LanguageVariantOption::fromJson(missing));
    }
};

ORVO_TEST_MAIN(tst_Languages)
#include "tst_Languages.moc"
