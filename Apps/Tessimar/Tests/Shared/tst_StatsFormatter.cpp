#include <Shared/Statistics/StatsFormatter.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using OrvoKeyboard::FormattedTime;
using OrvoKeyboard::StatsFormatter;

namespace {

// A part list written as "2|h*| |5|m*": parts split by "|", a unit marked by a trailing "*".
FormattedTime parts(const QString& text) {
    FormattedTime time;
    for (const QString& part : text.split(QLatin1Char('|'))) {
        const bool isUnit = part.size() > 1 && part.endsWith(QLatin1Char('*'));
        time.components.append({isUnit ? part.chopped(1) : part, isUnit});
    }
    return time;
}

} // namespace

Q_DECLARE_METATYPE(FormattedTime)

class tst_StatsFormatter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void minutes_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<FormattedTime>("expected");
        QTest::addColumn<QString>("display");
        QTest::newRow("none") << qint64(0) << parts("0") << "0";
        QTest::newRow("under an hour") << qint64(59) << parts("59") << "59";
        QTest::newRow("one hour") << qint64(60) << parts("1|h*") << "1h";
        QTest::newRow("an hour and a minute") << qint64(61) << parts("1|h*| |1|m*") << "1h 1m";
        QTest::newRow("two hours five") << qint64(125) << parts("2|h*| |5|m*") << "2h 5m";
        QTest::newRow("two and a half hours") << qint64(150) << parts("2|h*| |30|m*") << "2h 30m";
        QTest::newRow("a hundred hours") << qint64(6000) << parts("100|h*") << "100h";
    }
    void minutes() {
        QFETCH(qint64, minutes);
        const FormattedTime formatted = StatsFormatter::formatMinutesStructured(minutes);
        QTEST(formatted, "expected");
        QTEST(formatted.displayString(), "display");
    }

    void words_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("number");
        QTest::newRow("none") << qint64(0) << "0";
        QTest::newRow("largest plain count") << qint64(999) << "999";
        QTest::newRow("one thousand drops .0") << qint64(1000) << "1K";
        QTest::newRow("1,049 rounds down to 1K") << qint64(1049) << "1K";
        QTest::newRow("1,050 rounds up to 1.1K") << qint64(1050) << "1.1K";
        QTest::newRow("one and a half thousand") << qint64(1500) << "1.5K";
        QTest::newRow("rounded to one decimal") << qint64(12345) << "12.3K";
        QTest::newRow("999,950 is already 1000K") << qint64(999950) << "1000K";
        QTest::newRow("rounds up to a whole thousand") << qint64(999999) << "1000K";
        QTest::newRow("a million has no larger step") << qint64(1000000) << "1000K";
    }
    void words() {
        QFETCH(qint64, count);
        QFETCH(QString, number);
        QCOMPARE(StatsFormatter::formatWordCount(count), parts(number + QStringLiteral("|words*")));
    }

    void chartTotal_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        QTest::newRow("nothing shows 0 minutes") << qint64(0) << "0"
                                                 << "min";
        QTest::newRow("one second") << qint64(1) << "1"
                                    << "sec";
        QTest::newRow("last count in seconds") << qint64(59) << "59"
                                               << "sec";
        QTest::newRow("a minute") << qint64(60) << "1"
                                  << "min";
        QTest::newRow("minutes are truncated") << qint64(119) << "1"
                                               << "min";
        QTest::newRow("an hour has no hour step") << qint64(3600) << "60"
                                                  << "min";
        QTest::newRow("negative counts as minutes") << qint64(-59) << "0"
                                                    << "min";
    }
    void chartTotal() {
        QFETCH(qint64, seconds);
        QFETCH(QString, value);
        QFETCH(QString, unit);
        const StatsFormatter::ChartTotal expected{value, unit};
        QCOMPARE(StatsFormatter::formatChartTotal(seconds), expected);
    }
};

ORVO_TEST_MAIN(tst_StatsFormatter)
#include "tst_StatsFormatter.moc"
