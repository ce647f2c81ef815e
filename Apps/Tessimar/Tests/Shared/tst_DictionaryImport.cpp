#include <Shared/Dictionary/DictionaryImportParser.h>
#include <Shared/Dictionary/DictionaryImportPlanner.h>
#include <Shared/Dictionary/DictionaryText.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using namespace OrvoKeyboard;

namespace {

// The parse result written compactly: "1:apple 2:Apple" for candidates (line:term), "3!tab" for invalid
// lines (line!reason), then the empty-line and header counts.
struct Expected {
    QString candidates;
    QString invalid;
    qint64 empty = 0;
    qint64 header = 0;
};

QString candidatesOf(const DictionaryImportParseResult& result) {
    QStringList parts;
    for (const auto& candidate : result.candidates)
        parts.append(QStringLiteral("%1:%2").arg(candidate.lineNumber).arg(candidate.term));
    return parts.join(QLatin1Char(' '));
}

QString invalidOf(const DictionaryImportParseResult& result) {
    QStringList parts;
    for (const auto& line : result.invalidLines)
        parts.append(QStringLiteral("%1!%2").arg(line.lineNumber).arg(rawValue(line.reason)));
    return parts.join(QLatin1Char(' '));
}

QString repeated(QStringView piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

DictionaryImportParseResult candidates(const QStringList& terms) {
    DictionaryImportParseResult result;
    qint64 line = 0;
    for (const QString& term : terms)
        result.candidates.append({++line, term, term.toLower()});
    return result;
}

} // namespace

Q_DECLARE_METATYPE(DictionaryImportSourceKind)
Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(DictionaryImportParseResult)
Q_DECLARE_METATYPE(DictionaryImportPlan)

class tst_DictionaryImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsesEachLine_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<DictionaryImportSourceKind>("kind");
        QTest::addColumn<Expected>("expected");
        const auto text = DictionaryImportSourceKind::text;
        const auto csv = DictionaryImportSourceKind::csv;
        const QString hundred = QStringLiteral("a  ") + repeated(u"b", 98);

        QTest::addRow("an empty input is one empty line") << QString() << text << Expected{{}, {}, 1, 0};
        QTest::addRow("a final line feed adds an empty line")
            << QStringLiteral("apple\nApple\n") << text << Expected{"1:apple 2:Apple", {}, 1, 0};
        QTest::addRow("CR LF reads like a line feed")
            << QStringLiteral("apple\r\nApple\r\n") << text << Expected{"1:apple 2:Apple", {}, 1, 0};
        QTest::addRow("a lone CR reads like a line feed")
            << QStringLiteral("apple\rApple\r") << text << Expected{"1:apple 2:Apple", {}, 1, 0};
        QTest::addRow("inner blanks collapse and outer ones go")
            << QStringLiteral("  New \u00A0 York  ") << text << Expected{"1:New York", {}, 0, 0};
        QTest::addRow("a CSV header in any case is skipped")
            << QStringLiteral(" TeRm ,,\nfoo") << csv << Expected{"2:foo", {}, 0, 1};
        QTest::addRow("the same header as text is a term")
            << QStringLiteral("term\nfoo") << text << Expected{"1:term 2:foo", {}, 0, 0};
        QTest::addRow("a later header line is a term")
            << QStringLiteral("foo\nterm") << csv << Expected{"1:foo 2:term", {}, 0, 0};
        QTest::addRow("empty and rejected lines do not use up the header test")
            << QStringLiteral("\na,b\nterm\nterm") << csv << Expected{"4:term", "2!separator", 1, 1};
        QTest::addRow("a comma in text is a separator")
            << QStringLiteral("New York, NY") << text << Expected{{}, "1!separator", 0, 0};
        QTest::addRow("a full-width comma in text is a separator")
            << QStringLiteral("a\uFF0Cb") << text << Expected{{}, "1!separator", 0, 0};
        QTest::addRow("an ideographic comma in CSV is a separator")
            << QStringLiteral("a\u3001b") << csv << Expected{{}, "1!separator", 0, 0};
        QTest::addRow("a lone comma in text is a separator")
            << QStringLiteral(",") << text << Expected{{}, "1!separator", 0, 0};
        QTest::addRow("a lone comma in CSV is an empty line")
            << QStringLiteral(",") << csv << Expected{{}, {}, 1, 0};
        QTest::addRow("a trailing empty CSV column is dropped")
            << QStringLiteral("New York,") << csv << Expected{"1:New York", {}, 0, 0};
        QTest::addRow("a second CSV column is a separator")
            << QStringLiteral("a,b\n,b") << csv << Expected{{}, "1!separator 2!separator", 0, 0};
        QTest::addRow("quotes do not protect a comma")
            << QStringLiteral("\"a,b\"") << csv << Expected{{}, "1!separator", 0, 0};
        QTest::addRow("quotes stay part of a term")
            << QStringLiteral("\"quoted\"") << csv << Expected{"1:\"quoted\"", {}, 0, 0};
        QTest::addRow("a line of blanks and tabs is empty")
            << QStringLiteral(" \t \n\t") << text << Expected{{}, {}, 2, 0};
        QTest::addRow("a tab inside a text line is a tab error")
            << QStringLiteral("foo\tbar") << text << Expected{{}, "1!tab", 0, 0};
        QTest::addRow("a tab inside a CSV line is a tab error")
            << QStringLiteral("foo\tbar") << csv << Expected{{}, "1!tab", 0, 0};
        QTest::addRow("a tab in a blank second CSV column is a tab error")
            << QStringLiteral("foo,\t") << csv << Expected{{}, "1!tab", 0, 0};
        QTest::addRow("a zero-width space is a control character")
            << QStringLiteral("foo\u200Bbar") << text << Expected{{}, "1!controlCharacter", 0, 0};
        QTest::addRow("a joined emoji is a control character")
            << QStringLiteral("\U0001F469\u200D\U0001F4BB") << text
            << Expected{{}, "1!controlCharacter", 0, 0};
        QTest::addRow("a control character outside the basic plane counts")
            << QStringLiteral("a\U000E0001") << text << Expected{{}, "1!controlCharacter", 0, 0};
        QTest::addRow("100 characters after collapsing are a term")
            << hundred << text << Expected{QStringLiteral("1:") + dictionaryDisplayForm(hundred), {}, 0, 0};
        QTest::addRow("101 characters are too long")
            << hundred + QLatin1Char('c') << text << Expected{{}, "1!tooLong", 0, 0};
        QTest::addRow("characters are user-perceived ones")
            << repeated(u"e\u0301", 100) << text
            << Expected{QStringLiteral("1:") + repeated(u"e\u0301", 100), {}, 0, 0};
        QTest::addRow("a byte-order mark on line 1 is dropped")
            << QStringLiteral("\uFEFFterm\nfoo") << csv << Expected{"2:foo", {}, 0, 1};
        QTest::addRow("a byte-order mark elsewhere is a control character")
            << QStringLiteral("foo\n\uFEFFbar") << text << Expected{"1:foo", "2!controlCharacter", 0, 0};
        QTest::addRow("separator wins over tab, tab over control character")
            << QStringLiteral("a\t,b\nc\t\u200Bd") << text << Expected{{}, "1!separator 2!tab", 0, 0};
    }
    void parsesEachLine() {
        QFETCH(QString, input);
        QFETCH(DictionaryImportSourceKind, kind);
        QFETCH(Expected, expected);
        const DictionaryImportParseResult result = DictionaryImportParser::parseCore(input, kind);
        QCOMPARE(candidatesOf(result), expected.candidates);
        QCOMPARE(invalidOf(result), expected.invalid);
        QCOMPARE(result.emptyLineCount, expected.empty);
        QCOMPARE(result.skippedHeaderCount, expected.header);
        for (const auto& candidate : result.candidates)
            QCOMPARE(candidate.normalizedTerm, dictionaryNormalized(candidate.term));
    }

    void invalidLinesKeepTheWholeLine() {
        const auto result = DictionaryImportParser::parseCore(QStringLiteral("\uFEFF x\ty \r\n\uFEFFz"),
                                                              DictionaryImportSourceKind::text);
        QCOMPARE(result.invalidLines,
                 (QList<DictionaryImportInvalidLine>{
                     {1, QStringLiteral(" x\ty "), DictionaryImportInvalidReason::tab},
                     {2, QStringLiteral("\uFEFFz"), DictionaryImportInvalidReason::controlCharacter}}));
    }

    void plans_data() {
        QTest::addColumn<DictionaryImportParseResult>("parsed");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<DictionaryImportPlan>("expected");
        const QStringList five{"one", "two", "three", "four", "five"};

        QTest::addRow("apple and Apple import apple once")
            << DictionaryImportParser::parseCore(QStringLiteral("apple\nApple\n"),
                                                 DictionaryImportSourceKind::text)
            << QStringList() << qint64(0) << DictionaryImportPlan{{"apple"}, 2, 0, 1, 0, 1, 0, 0};
        QTest::addRow("4,998 stored with 5 new import 2 and leave 3 over")
            << candidates(five) << QStringList() << qint64(4998)
            << DictionaryImportPlan{{"one", "two"}, 5, 0, 0, 0, 0, 0, 3};
        QTest::addRow("a count above the limit leaves every new term over")
            << candidates(five) << QStringList{"two"} << qint64(5001)
            << DictionaryImportPlan{{}, 5, 0, 0, 0, 0, 1, 4};
        QTest::addRow("a known term counts once as existing, then as duplicate")
            << candidates({"Foo", "foo", "bar", "FOO"}) << QStringList{"foo"} << qint64(1)
            << DictionaryImportPlan{{"bar"}, 4, 0, 0, 0, 2, 1, 0};
        QTest::addRow("the first written form is imported")
            << candidates({"OrvoKeyboard", "orvokeyboard"}) << QStringList() << qint64(0)
            << DictionaryImportPlan{{"OrvoKeyboard"}, 2, 0, 0, 0, 1, 0, 0};
        QTest::addRow("invalid lines, empty lines and the header are counted")
            << DictionaryImportParser::parseCore(QStringLiteral("term\n\na,b\nx"),
                                                 DictionaryImportSourceKind::csv)
            << QStringList() << qint64(0) << DictionaryImportPlan{{"x"}, 1, 1, 1, 1, 0, 0, 0};
    }
    void plans() {
        QFETCH(DictionaryImportParseResult, parsed);
        QFETCH(QStringList, existing);
        QFETCH(qint64, count);
        QFETCH(DictionaryImportPlan, expected);
        const DictionaryImportPlan plan = DictionaryImportPlanner::plan(
            parsed, QSet<QString>(existing.begin(), existing.end()), count, 5000);
        QCOMPARE(plan, expected);
        QCOMPARE(plan.candidateCount,
                 plan.termsToImport.size() + plan.duplicateCount + plan.existingCount + plan.overLimitCount);
    }

    void rawValuesRoundTrip() {
        QCOMPARE(dictionaryImportInvalidReasonFromRawValue(QStringLiteral("controlCharacter")),
                 DictionaryImportInvalidReason::controlCharacter);
        QVERIFY(!dictionaryImportInvalidReasonFromRawValue(QStringLiteral("TAB")));
        QCOMPARE(dictionaryImportSourceKindFromRawValue(QStringLiteral("csv")),
                 DictionaryImportSourceKind::csv);
        QVERIFY(!dictionaryImportSourceKindFromRawValue(QStringLiteral("tsv")));
    }
};

ORVO_TEST_MAIN(tst_DictionaryImport)
#include "tst_DictionaryImport.moc"
