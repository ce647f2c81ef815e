#include <Shared/Dictionary/DictionaryProfileHelper.h>
#include <Shared/Dictionary/DictionaryText.h>
#include <Shared/Dictionary/PackageSchema.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Models/DictionaryPackage.h>
#include <Shared/Models/DictionaryProfile.h>
#include <Shared/Models/LifetimeStatsMutation.h>
#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Statistics/ReviewLifetimeSnapshotV2.h>
#include <Shared/Support/JsonFields.h>
#include <TessimarCore/Services/Language/WordCounter.h>
#include <TestSupport/TestMain.h>

#include <cmath>
#include <limits>

using namespace OrvoKeyboard;

class tst_StoredModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalizedForm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("spaces") << QStringLiteral("  Hello   World ") << QStringLiteral("hello world");
        QTest::newRow("tab and line feed")
            << QStringLiteral("Hello\tWorld\n") << QStringLiteral("hello world");
        QTest::newRow("no-break space") << QStringLiteral("New\u00A0York") << QStringLiteral("new york");
        QTest::newRow("ideographic space")
            << QStringLiteral("東京\u3000タワー") << QStringLiteral("東京 タワー");
        QTest::newRow("next line and paragraph separator")
            << QStringLiteral("a\u0085b\u2029c") << QStringLiteral("a b c");
        QTest::newRow("accents kept") << QStringLiteral("ÉCOLE") << QStringLiteral("école");
        QTest::newRow("full width keeps its width") << QStringLiteral("ＡＢＣ") << QStringLiteral("ａｂｃ");
        QTest::newRow("separators only") << QStringLiteral(" \t\r\n ") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("punctuation kept") << QStringLiteral("co-op") << QStringLiteral("co-op");
    }
    void normalizedForm() {
        QFETCH(QString, text);
        QTEST(OrvoKeyboard::dictionaryNormalized(text), "normalized");
    }

    void duplicateRule() {
        QCOMPARE(dictionaryNormalized(QStringLiteral("OrvoKeyboard")),
                 dictionaryNormalized(QStringLiteral("orvokeyboard")));
        QVERIFY(dictionaryNormalized(QStringLiteral("co-op")) !=
                dictionaryNormalized(QStringLiteral("co op")));
        QVERIFY(dictionaryNormalized(QStringLiteral("Straße")) !=
                dictionaryNormalized(QStringLiteral("STRASSE")));
    }

    void entryKeepsItsNormalizedTerm() {
        DictionaryEntry entry(QUuid::createUuid(), QStringLiteral("Open  AI"), QStringLiteral("manual"));
        QCOMPARE(entry.normalizedTerm, QStringLiteral("open ai"));
        QVERIFY(entry.createdAt.secsTo(QDateTime::currentDateTimeUtc()) < 60);
        const QDateTime created = entry.createdAt;
        entry.updateTerm(QStringLiteral("Mistral"));
        QCOMPARE(entry.term, QStringLiteral("Mistral"));
        QCOMPARE(entry.normalizedTerm, QStringLiteral("mistral"));
        QCOMPARE(entry.createdAt, created);
    }

    void defaultProfile() {
        const DictionaryProfile profile = DictionaryProfile::makeDefault();
        QCOMPARE(profile.id, QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001")));
        QCOMPARE(profile.name, QStringLiteral("default"));
        QCOMPARE(profile.iconName, QStringLiteral("text.book.closed"));
        QVERIFY(profile.enabledPackageIds.isEmpty() && profile.knownDefaultPackageIds.isEmpty());
        QCOMPARE(DictionaryProfileHelper::tabFromRawValue(QStringLiteral("myWords")),
                 DictionaryProfileHelper::Tab::myWords);
        QVERIFY(!DictionaryProfileHelper::tabFromRawValue(QStringLiteral("MyWords")));
    }

    void packageTerms_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("two strings, duplicates kept") << R"(["a","b","a"])" << QStringList{"a", "b", "a"};
        QTest::newRow("not json") << "a, b" << QStringList{};
        QTest::newRow("an object") << R"({"a":1})" << QStringList{};
        QTest::newRow("numbers") << "[1,2]" << QStringList{};
    }
    void packageTerms() {
        QFETCH(QString, json);
        DictionaryPackage package;
        package.termsJSON = json;
        QTEST(package.terms(), "terms");
    }

    void localizedTexts_data() {
        QTest::addColumn<std::optional<QString>>("json");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("expected");
        const std::optional<QString> map(
            QStringLiteral(R"({"en":"Medicine","de":"Medizin","zh-Hans":"医学"})"));
        QTest::newRow("German user") << map << QStringList{"de-DE", "en"} << "Medizin";
        QTest::newRow("script match") << map << QStringList{"zh-Hans-CN"} << "医学";
        QTest::newRow("first preference decides") << map << QStringList{"fr", "en"} << "Medicine";
        QTest::newRow("no match") << map << QStringList{"fr"} << "base";
        QTest::newRow("absent") << std::optional<QString>() << QStringList{"de"} << "base";
        QTest::newRow("empty map") << std::optional<QString>("{}") << QStringList{"de"} << "base";
        QTest::newRow("not valid") << std::optional<QString>("{\"de\":1}") << QStringList{"de"} << "base";
    }
    void localizedTexts() {
        QFETCH(std::optional<QString>, json);
        QFETCH(QStringList, preferred);
        QTEST(PackageSchema::resolveLocalized(QStringLiteral("base"),
                                              DictionaryPackage::decodeLocalizations(json), preferred),
              "expected");
    }

    void sanitizing_data() {
        QTest::addColumn<double>("time");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<double>("dictationTime");
        QTest::addColumn<qint64>("dictationWords");
        QTest::addColumn<qint64>("dictationCount");
        QTest::addColumn<QList<double>>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("raised to the dictation part") << nan << qint64(-5) << qint64(3) << 12.5 << qint64(40)
                                                      << qint64(4) << QList<double>{12.5, 40, 4, 12.5, 40, 4};
        QTest::newRow("infinite dictation time") << 30.0 << qint64(1) << qint64(1) << inf << qint64(0)
                                                 << qint64(0) << QList<double>{30, 1, 1, 0, 0, 0};
        QTest::newRow("negative counts") << -1.0 << qint64(-1) << qint64(-1) << -1.0 << qint64(-1)
                                         << qint64(-1) << QList<double>{0, 0, 0, 0, 0, 0};
    }
    void sanitizing() {
        QFETCH(double, time);
        QFETCH(qint64, words);
        QFETCH(qint64, count);
        QFETCH(double, dictationTime);
        QFETCH(qint64, dictationWords);
        QFETCH(qint64, dictationCount);
        QFETCH(QList<double>, expected);
        const LifetimeStatsSnapshot clean =
            LifetimeStatsSnapshot{time, words, count, dictationTime, dictationWords, dictationCount}
                .sanitized();
        const LifetimeStatsSnapshot wanted{expected[0], qint64(expected[1]), qint64(expected[2]),
                                           expected[3], qint64(expected[4]), qint64(expected[5])};
        QCOMPARE(clean, wanted);
        QCOMPARE(clean.sanitized(), clean);
    }

    void nanTimesNeverCompareEqual() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(!(LifetimeStatsSnapshot{nan, 0, 0, 0, 0, 0} == LifetimeStatsSnapshot{nan, 0, 0, 0, 0, 0}));
    }

    void stateRowsKeepRawValuesButReadSanitized() {
        LifetimeStatsState row(LifetimeStatsState::totalsKey, 1, {-3, -4, -5, -6, -7, -8});
        QCOMPARE(row.rawDelta(), (LifetimeStatsDelta{-3, -4, -5, -6, -7, -8}));
        QCOMPARE(row.snapshot(), (LifetimeStatsSnapshot{0, 0, 0, 0, 0, 0}));
        row.apply({1, 10, 1, 1, 25, 1});
        QCOMPARE(row.totalWordCount, 25);
        QCOMPARE(row.dictationWordCount, 25);
        LifetimeStatsState accumulator(QStringLiteral("acc"), 1, {});
        accumulator.applyRawDelta({-2, -3, -1, 0, 0, 0});
        QCOMPARE(accumulator.totalWordCount, -3);
        const LifetimeStatsMutation mutation(QUuid::createUuid(), {1.5, 2, 1, 1.5, 2, 1});
        QCOMPARE(mutation.delta(), (LifetimeStatsDelta{1.5, 2, 1, 1.5, 2, 1}));
    }

    void reviewSnapshotJson() {
        const ReviewLifetimeSnapshotV2 withoutSession{3, 12.5, 40, std::nullopt, 4.0, 9};
        const QJsonObject json = withoutSession.toJson();
        QVERIFY(!json.contains(QStringLiteral("lastSessionID")));
        QCOMPARE(ReviewLifetimeSnapshotV2::fromJson(json), withoutSession);
        ReviewLifetimeSnapshotV2 withSession = withoutSession;
        withSession.lastSessionID = QUuid::createUuid();
        QCOMPARE(ReviewLifetimeSnapshotV2::fromJson(withSession.toJson()), withSession);
        QJsonObject missing = json;
        missing.remove(QStringLiteral("lastWords"));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, ReviewLifetimeSnapshotV2::fromJson(missing));
    }

    void wordCount_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("words");
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("punctuation only") << QStringLiteral(" ,.! ") << qint64(0);
        QTest::newRow("comma") << QStringLiteral("Hello, world") << qint64(2);
        QTest::newRow("apostrophe") << QStringLiteral("don't") << qint64(2);
        QTest::newRow("hyphen") << QStringLiteral("e-mail") << qint64(2);
        QTest::newRow("underscore") << QStringLiteral("snake_case") << qint64(2);
        QTest::newRow("decimal point") << QStringLiteral("3.14") << qint64(2);
        QTest::newRow("four ideographs") << QStringLiteral("日本語文") << qint64(4);
        QTest::newRow("five hiragana") << QStringLiteral("ひらがなで") << qint64(5);
        QTest::newRow("halfwidth katakana") << QStringLiteral("ｶﾀｶﾅ") << qint64(4);
        QTest::newRow("prolonged sound mark") << QStringLiteral("\u30FC") << qint64(1);
        QTest::newRow("word then ideographs") << QStringLiteral("abc日本") << qint64(3);
        QTest::newRow("ideographs then word") << QStringLiteral("日本abc") << qint64(3);
        QTest::newRow("korean") << QStringLiteral("안녕 하세요") << qint64(2);
        QTest::newRow("ideographic full stop") << QStringLiteral("a\u3002b") << qint64(2);
        QTest::newRow("superscript digit") << QStringLiteral("x\u00B2") << qint64(1);
        QTest::newRow("vulgar fraction") << QStringLiteral("\u00BD") << qint64(1);
        QTest::newRow("emoji separates") << QStringLiteral("one😀two") << qint64(2);
        QTest::newRow("extension B ideograph") << QStringLiteral("\U00020000") << qint64(1);
        QTest::newRow("mixed sentence") << QStringLiteral("日本語テキスト") << qint64(7);
    }
    void wordCount() {
        QFETCH(QString, text);
        QTEST(qint64(TessimarCore::WordCounter::count(text)), "words");
    }
};

ORVO_TEST_MAIN(tst_StoredModels)
#include "tst_StoredModels.moc"
