#include <TessimarCore/Services/Language/LanguageIdentifier.h>

#include <QSet>

#include <algorithm>

namespace TessimarCore {
namespace {

QSet<char32_t> scalarsOf(const char16_t* text) {
    QSet<char32_t> set;
    for (const char32_t scalar : QString::fromUtf16(text).toUcs4())
        set.insert(scalar);
    return set;
}

// Forms Japanese writes and neither Simplified nor Traditional Chinese does (shinjitai that differ from
// both, and kokuji), plus the iteration mark.
const QSet<char32_t>& japaneseOnlyCharacters() {
    static const QSet<char32_t> set =
        scalarsOf(u"図広駅沢浜県売読転込働峠畑辻枠栃塀渋楽薬気変対総験単険歳戦銭桜様鉄発帰歴関闘黒黙稲児円価"
                  u"挙拠拡権覧譲縄営栄労"
                  u"経続軽説脳悩蔵臓歩巻圏勧観覚実乗亜悪囲隠仮壊懐歓顔戯駆恵掲継鶏撃剣検顕厳効鉱済砕斎剤雑賛"
                  u"糸歯釈収従獣縦処奨"
                  u"焼証浄畳粋酔髄瀬斉摂専繊荘捜挿巣騒増帯滝択団弾遅庁聴伝徳弐廃拝髪抜晩払仏辺豊毎満訳揺頼竜"
                  u"両猟緑涙隷霊齢暦"
                  u"壱縁穏渇陥寛桟渓倹嬢醸壌穂鋳塚逓覇舗謡塁匂榊雫凪笹躾籾麿々");
    return set;
}

// Simplified forms and everyday particles and pronouns of Chinese that Japanese text does not use.
const QSet<char32_t>& chineseOnlyCharacters() {
    static const QSet<char32_t> set =
        scalarsOf(u"们这说时过还没么个吗对边进让讲话语请谢钱书买卖马鸟鱼龙飞风电网开关问间听见车东长门贝页头"
                  u"为从给经样现发"
                  u"們這說沒麼嗎對邊讓錢賣關聽與從經樣發是吧呢啊很也把我你她它谁什怎哪吃喝");
    return set;
}

bool isKana(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F);
}

bool isHangul(char32_t c) {
    return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

bool isHan(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2A6DF);
}

} // namespace

QList<LanguageIdentifier::Hypothesis> LanguageIdentifier::hypotheses(const QString& text, int maxCount) {
    double japanese = 0;
    double chinese = 0;
    double korean = 0;
    bool hasHan = false;
    for (const char32_t c : text.toUcs4()) {
        if (isKana(c) || japaneseOnlyCharacters().contains(c))
            ++japanese;
        else if (isHangul(c))
            ++korean;
        else if (chineseOnlyCharacters().contains(c))
            ++chinese;
        hasHan = hasHan || isHan(c);
    }
    QList<Hypothesis> result;
    const double evidence = japanese + chinese + korean;
    if (evidence == 0) {
        // Han characters that either language writes: most likely Chinese, but not with confidence.
        if (hasHan)
            result = {{QStringLiteral("zh"), 0.6}, {QStringLiteral("ja"), 0.4}};
    } else {
        for (const auto& [language, count] :
             {std::pair{QStringLiteral("ja"), japanese}, std::pair{QStringLiteral("zh"), chinese},
              std::pair{QStringLiteral("ko"), korean}}) {
            if (count > 0)
                result.append({language, count / evidence});
        }
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const Hypothesis& a, const Hypothesis& b) { return a.probability > b.probability; });
    return result.first(std::min<qsizetype>(result.size(), std::max(maxCount, 0)));
}

} // namespace TessimarCore
