#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Services/Language/DictationPunctuationPostprocessor.h>
#include <TessimarCore/Services/Language/TokenEstimator.h>
#include <TessimarCore/Services/Language/WordCounter.h>
#include <TessimarCore/TessimarCoreConfig.h>
#include <TestSupport/TestMain.h>

using namespace TessimarCore;
using Post = DictationPunctuationPostprocessor;
using Mode = DictationPunctuationMode;

Q_DECLARE_METATYPE(TessimarCore::DictationPunctuationMode)

namespace {
const QStringList chinesePreferred{QStringLiteral("zh-Hans")};
} // namespace

class tst_DictationText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void finalDictation_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const Mode smart = Mode::smart;
        const Mode noFinal = Mode::noSentenceFinalPunctuation;
        const QString longSentence = QString(30, u'x') + QLatin1Char('.');
        QTest::newRow("smart short") << smart << "OK."
                                     << "OK";
        QTest::newRow("smart ideographic, trimmed") << smart << " 好的。 "
                                                    << "好的";
        QTest::newRow("smart 31 characters") << smart << longSentence << longSentence;
        QTest::newRow("smart question") << smart << "Really?"
                                        << "Really?";
        QTest::newRow("no final: repeated") << noFinal << "Done!!!"
                                            << "Done";
        QTest::newRow("no final: dots") << noFinal << "Wait..."
                                        << "Wait";
        QTest::newRow("no final: ellipsis") << noFinal << "Wait…"
                                            << "Wait";
        QTest::newRow("no final: closing quote kept") << noFinal << "他说“好。”"
                                                      << "他说“好”";
        QTest::newRow("no final: closing bracket kept") << noFinal << "He said (yes.)"
                                                        << "He said (yes)";
        QTest::newRow("no final: only closing") << noFinal << " ”) "
                                                << "”)";
        QTest::newRow("no final: only terminators") << noFinal << "..."
                                                    << "";
        QTest::newRow("no final: nothing to drop") << noFinal << " Done "
                                                   << "Done";
        QTest::newRow("no final: empty") << noFinal << "   "
                                         << "";
    }

    void finalDictation() {
        QFETCH(Mode, mode);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Post::formatFinalDictation(text, mode, std::nullopt, chinesePreferred), expected);
    }

    void plainRuleLeavesSmartAlone() {
        QCOMPARE(Post::apply(QStringLiteral("OK."), Mode::smart, std::nullopt, {}), QStringLiteral("OK."));
    }

    void chineseGate_data() {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("detected"); // empty: none
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("no chinese preferred") << QStringList{"en-US", "ja"} << ""
                                              << "你好，世界。" << false;
        QTest::newRow("detected japanese blocks") << QStringList{"zh_Hans"} << "ja"
                                                  << "你好，世界。" << false;
        QTest::newRow("chinese text") << QStringList{"zh-Hans"} << ""
                                      << "你好，世界。" << true;
        QTest::newRow("latin with a full-width comma") << QStringList{"zh-Hans"} << ""
                                                       << "hello，world" << true;
        QTest::newRow("plain english") << QStringList{"zh-Hans"} << ""
                                       << "hello, world." << false;
        QTest::newRow("detected chinese") << QStringList{"en", "zh-TW"} << "zh_Hant"
                                          << "你好" << true;
        QTest::newRow("blank detected does not block") << QStringList{"zh"} << "  "
                                                       << "你好" << true;
        QTest::newRow("blank preferred entries skipped") << QStringList{" ", "yue"} << ""
                                                         << "你好" << true;
    }

    void chineseGate() {
        QFETCH(QStringList, preferred);
        QFETCH(QString, detected);
        QFETCH(QString, text);
        QFETCH(bool, replaces);
        const auto language = detected.isEmpty() ? std::nullopt : std::optional(detected);
        QCOMPARE(Post::shouldReplacePunctuationWithSpaces(text, language, preferred), replaces);
    }

    void spaces_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("basic") << "你好，世界。"
                               << "你好 世界";
        QTest::newRow("decimal") << "版本3.14很好"
                                 << "版本3.14很好";
        QTest::newRow("time") << "10:30开会"
                              << "10:30开会";
        QTest::newRow("list marker") << "1. 第一项"
                                     << "1. 第一项";
        QTest::newRow("list marker after a line") << "好的\n12. 第二项"
                                                  << "好的\n12. 第二项";
        QTest::newRow("dot between digits") << "第1.5版"
                                            << "第1.5版";
        QTest::newRow("web address") << "看 https://example.com/a,b:c 好"
                                     << "看 https://example.com/a,b:c 好";
        QTest::newRow("address glued to text is no token") << "看https://x.com"
                                                           << "看https //x.com";
        QTest::newRow("e-mail, then a full-width stop") << "发到 me@example.com。"
                                                        << "发到 me@example.com";
        QTest::newRow("curly apostrophe in a contraction") << "it’s 好"
                                                           << "it’s 好";
        QTest::newRow("lone ascii apostrophe") << "好 ' 的"
                                               << "好 ' 的";
        QTest::newRow("lone curly apostrophe") << "好 ’ 的"
                                               << "好 的";
        QTest::newRow("comma before a line break") << "第一行，\r\n第二行"
                                                   << "第一行\n第二行";
        QTest::newRow("brackets") << "（备注）好"
                                  << "备注 好";
        QTest::newRow("runs collapse") << "好！！  ？的"
                                       << "好 的";
        QTest::newRow("ideographic space") << "你好\u3000世界"
                                           << "你好 世界";
        QTest::newRow("colon between letters") << "注意:这个"
                                               << "注意 这个";
        QTest::newRow("dot not a list marker") << "a1.好"
                                               << "a1 好";
    }

    void spaces() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Post::apply(text, Mode::spaces, std::nullopt, chinesePreferred), expected);
    }

    void spacesWithTheGateClosed() {
        QCOMPARE(
            Post::apply(QStringLiteral("  hello, world.  "), Mode::spaces, std::nullopt, chinesePreferred),
            QStringLiteral("  hello, world.  "));
    }

    void voiceEditInstructions() {
        QVERIFY(!Post::shouldApplyToVoiceEditOutput(QStringLiteral("remove the commas")));
        QVERIFY(!Post::shouldApplyToVoiceEditOutput(QStringLiteral("加上标点")));
        QVERIFY(Post::shouldApplyToVoiceEditOutput(QStringLiteral("改成正式一点")));
        QVERIFY(Post::shouldApplyToVoiceEditOutput(std::nullopt));
        QVERIFY(Post::shouldApplyToVoiceEditOutput(QStringLiteral("  ")));
    }

    void storedMode() {
        const auto defaults = CommonSettings::UserDefaults::suite(QStringLiteral("group.punctuation"));
        QCOMPARE(Mode::stored(defaults.get()), Mode(Mode::smart));
        defaults->set(QStringLiteral("Spaces"), Mode::userDefaultsKey);
        QCOMPARE(Mode::stored(defaults.get()), Mode(Mode::smart));
        defaults->set(QStringLiteral("noSentenceFinalPunctuation"), Mode::userDefaultsKey);
        QCOMPARE(Mode::stored(defaults.get()), Mode(Mode::noSentenceFinalPunctuation));
        QCOMPARE(
            Post::formatFinalDictationUsingStoredMode(QStringLiteral("Done!"), defaults.get(), std::nullopt),
            QStringLiteral("Done"));

        // Without a suite, the configured application group's suite.
        TessimarCoreConfig::configure(QStringLiteral("group.punctuation"));
        QCOMPARE(Mode::stored(), Mode(Mode::noSentenceFinalPunctuation));
        TessimarCoreConfig::setAppGroupId(std::nullopt);
        QCOMPARE(Mode::stored(), Mode(Mode::smart));
    }

    void tokenEstimates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tokens");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("one short word") << "abc" << 2;
        QTest::newRow("ten ideographs") << "一二三四五六七八九十" << 8;
        QTest::newRow("mostly latin") << QString(31, u'a') + QStringLiteral("一二三四五六七八九十") << 11;
        // Exactly 0.3 ideographs: the word rule (one word: 1.3 against 10 x 0.25).
        QTest::newRow("ratio of exactly 0.3") << QStringLiteral("一二三abcdefg") << 3;
        QTest::newRow("kana do not count as ideographs") << "ひらがなカタカナ" << 2;
        QTest::newRow("words") << "the quick brown fox" << 6;
    }

    void tokenEstimates() {
        QFETCH(QString, text);
        QFETCH(int, tokens);
        QCOMPARE(TokenEstimator::estimateTokenCount(text), qsizetype(tokens));
    }

    void truncation() {
        const QString text = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
        QCOMPARE(TokenEstimator::truncate(text, 100, QStringLiteral("…")), text);
        QCOMPARE(TokenEstimator::truncate(text, 2, QStringLiteral(" ... ")), QStringLiteral(" ... "));
        const QString cut = TokenEstimator::truncate(text, 10, QStringLiteral(" … "));
        QVERIFY(cut.startsWith(QStringLiteral("one")));
        QVERIFY(cut.endsWith(QStringLiteral("twelve")));
        QVERIFY(cut.contains(QStringLiteral(" … ")));
        QVERIFY(TokenEstimator::estimateTokenCount(cut) <= 10 + 1);
        // With an empty ellipsis the whole budget goes to head and tail.
        const QString joined = TokenEstimator::truncate(text, 8, QString());
        QVERIFY(joined.startsWith(QStringLiteral("one")));
        QVERIFY(joined.size() < text.size());

        const QString huge = QString(40000, u'a');
        QCOMPARE(TokenEstimator::truncate(huge, 1'000'000, QStringLiteral("…")).size(), 30000);
        QCOMPARE(TokenEstimator::truncate(QString(), 5, QStringLiteral("…")), QString());
    }

    void wordCounts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("words");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("hello world") << "Hello, world" << 2;
        QTest::newRow("hyphen") << "e-mail" << 2;
        QTest::newRow("decimal") << "3.14" << 2;
        QTest::newRow("japanese") << "日本語テキスト" << 7;
        QTest::newRow("mixed") << "abc日本" << 3;
        QTest::newRow("emoji") << "😀" << 0;
        QTest::newRow("extension B ideograph") << "𠀀𠀁" << 2;
        QTest::newRow("accented letters and marks") << "café naïve" << 2;
        QTest::newRow("roman numeral is numeric") << "Ⅻ" << 1;
    }

    void wordCounts() {
        QFETCH(QString, text);
        QFETCH(int, words);
        QCOMPARE(WordCounter::count(text), qsizetype(words));
    }
};

ORVO_TEST_MAIN(tst_DictationText)
#include "tst_DictationText.moc"
