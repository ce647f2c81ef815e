#include <Shared/Statistics/FormattedTime.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QLocale>

#include <MainApp/Views/Dashboard/DailyUsageChartCardViewModel.h>
#include <MainApp/Views/Dashboard/MonthDayFormatter.h>
#include <MainApp/Views/Dashboard/ShortcutsHintCardViewModel.h>
#include <MainApp/Views/Dashboard/StatsCardContent.h>

using namespace OrvoKeyboard;
using TessimarCore::KeyboardShortcut;
using TessimarCore::KeyModifiers;
using TessimarCore::ShortcutConfiguration;

namespace {

QString localized(const char* key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key), arguments);
}

// Parts as one text, units in brackets: "1[h] 5[m]".
QString render(const FormattedTime& time) {
    QString text;
    for (const FormattedTime::Component& part : time.components)
        text += part.isUnit ? QLatin1Char('[') + part.value + QLatin1Char(']') : part.value;
    return text;
}
QString render(const QVariantList& parts) {
    QString text;
    for (const QVariant& part : parts) {
        const QVariantMap map = part.toMap();
        const QString value = map.value(QStringLiteral("value")).toString();
        text += map.value(QStringLiteral("isUnit")).toBool() ? QLatin1Char('[') + value + QLatin1Char(']')
                                                             : value;
    }
    return text;
}

// One hint as "icon|tint|title|keys joined by +".
QStringList render(const QList<ShortcutsHintCardViewModel::Item>& items) {
    QStringList rendered;
    for (const auto& item : items)
        rendered.append(
            QStringList{item.icon, item.tint, item.title, item.keys.join(QLatin1Char('+'))}.join('|'));
    return rendered;
}

const QDateTime now(QDate(2026, 5, 12), QTime(15, 30), Qt::UTC);
const ChartCalendar calendar{QTimeZone::utc()};

QList<HourlyUsage> hours(const QMap<qint64, double>& minutes) {
    QList<HourlyUsage> day;
    for (qint64 hour = 0; hour < 24; ++hour)
        day.append({hour, minutes.value(hour)});
    return day;
}

} // namespace

using HourMinutes = QMap<qint64, double>;
Q_DECLARE_METATYPE(HourMinutes)
// What a row changes of the default configuration.
using ConfigurationChange = std::function<void(ShortcutConfiguration&)>;
Q_DECLARE_METATYPE(ConfigurationChange)
Q_DECLARE_METATYPE(std::optional<OrvoKeyboard::FormattedTime>)
Q_DECLARE_METATYPE(std::optional<QString>)

// The dashboard's cards as they are derived from their inputs: the lifetime tiles, the day chart's header,
// bars and empty state, and the shortcut hints, in US English.
class tst_DashboardCards : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void tiles_data() {
        QTest::addColumn<double>("recordingSeconds");
        QTest::addColumn<qint64>("timeSaved");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("recordedUnit");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("savedUnit");
        const QString min = localized("common.unit.min");
        const QString hour = localized("time.unit.hourShort");
        const QString minute = localized("time.unit.minShort");
        QTest::addRow("59 minutes are a bare number with the minute unit beside it")
            << 59.0 * 60 << qint64(59) << "59" << min << "59" << min;
        QTest::addRow("60 minutes are the hour parts without an extra unit")
            << 60.0 * 60 << qint64(60) << "1[" + hour + "]"
            << ""
            << "1[" + hour + "]"
            << "";
        QTest::addRow("61 minutes are hours and minutes")
            << 61.0 * 60 << qint64(61) << "1[" + hour + "] 1[" + minute + "]"
            << ""
            << "1[" + hour + "] 1[" + minute + "]"
            << "";
        QTest::addRow("89.9 seconds count as 1 minute") << 89.9 << qint64(0) << "1" << min << "0" << min;
        // Below a minute the time shows in whole seconds, as the day's chart beside it does.
        const QString sec = localized("common.unit.sec");
        QTest::addRow("57 seconds show as seconds") << 57.0 << qint64(0) << "57" << sec << "0" << min;
        QTest::addRow("59.9 seconds show as 59 seconds") << 59.9 << qint64(0) << "59" << sec << "0" << min;
        QTest::addRow("1 second shows as seconds") << 1.0 << qint64(0) << "1" << sec << "0" << min;
        QTest::addRow("less than a second shows 0 minutes") << 0.4 << qint64(0) << "0" << min << "0" << min;
        QTest::addRow("no recording shows 0 minutes") << 0.0 << qint64(0) << "0" << min << "0" << min;
    }
    void tiles() {
        QFETCH(double, recordingSeconds);
        QFETCH(qint64, timeSaved);
        QFETCH(QString, recorded);
        QFETCH(QString, recordedUnit);
        QFETCH(QString, saved);
        QFETCH(QString, savedUnit);
        const FormattedTime rate{{{QStringLiteral("120"), false}, {localized("common.unit.wpm"), true}}};
        const QList<StatsCardContent> tiles =
            StatsCardContent::dashboardTiles(1500, recordingSeconds, rate, timeSaved);
        QCOMPARE(tiles.size(), 4);
        const QStringList icons{"mic", "clock", "gauge.with.dots.needle.33percent", "hourglass"};
        const QStringList labels{localized("dashboard.totalWords"), localized("dashboard.totalTime"),
                                 localized("dashboard.speechRate"), localized("dashboard.timeSaved")};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(tiles[i].icon, icons[i]);
            QCOMPARE(tiles[i].label, labels[i]);
            QCOMPARE(tiles[i].value, tiles[i].timeComponents->displayString());
            // Only the time saved stands in the accent colour.
            QCOMPARE(tiles[i].accentValue, i == 3);
        }
        QCOMPARE(render(*tiles[0].timeComponents), "1.5K[" + localized("common.unit.word") + "]");
        QVERIFY(!tiles[0].unit);
        QCOMPARE(tiles[2].timeComponents, std::optional(rate));
        QVERIFY(!tiles[2].unit);
        QCOMPARE(render(*tiles[1].timeComponents), recorded);
        QCOMPARE(tiles[1].unit.value_or(QString()), recordedUnit);
        QCOMPARE(render(*tiles[3].timeComponents), saved);
        QCOMPARE(tiles[3].unit.value_or(QString()), savedUnit);
        QCOMPARE(tiles[3].toVariantMap().value(QStringLiteral("unit")).toString(), savedUnit);
    }

    // The two forms of a tile's value: parts, after which the unit word follows only a single bare
    // number, and a plain value with its unit word when it has one.
    void statsCardForms_data() {
        QTest::addColumn<std::optional<FormattedTime>>("parts");
        QTest::addColumn<std::optional<QString>>("unit");
        QTest::addColumn<QString>("drawnParts");
        QTest::addColumn<QString>("drawnUnit");
        const FormattedTime hoursAndMinutes{{{QStringLiteral("1"), false},
                                             {QStringLiteral("h"), true},
                                             {QStringLiteral(" "), false},
                                             {QStringLiteral("5"), false},
                                             {QStringLiteral("m"), true}}};
        const FormattedTime bare{{{QStringLiteral("42"), false}}};
        const FormattedTime unitOnly{{{QStringLiteral("h"), true}}};
        const std::optional<QString> min = QStringLiteral("min");
        QTest::newRow("five parts draw without the unit word")
            << std::optional(hoursAndMinutes) << min << "1[h] 5[m]"
            << "";
        QTest::newRow("a single number with its unit word") << std::optional(bare) << min << "42"
                                                            << "min";
        QTest::newRow("a single number without one")
            << std::optional(bare) << std::optional<QString>() << "42"
            << "";
        QTest::newRow("a single unit part adds no unit word") << std::optional(unitOnly) << min << "[h]"
                                                              << "";
        QTest::newRow("no parts at all") << std::optional(FormattedTime{}) << min << ""
                                         << "";
        QTest::newRow("a plain value with its unit word") << std::optional<FormattedTime>() << min << ""
                                                          << "min";
        QTest::newRow("a plain value alone")
            << std::optional<FormattedTime>() << std::optional<QString>() << ""
            << "";
    }
    void statsCardForms() {
        QFETCH(std::optional<FormattedTime>, parts);
        QFETCH(std::optional<QString>, unit);
        QFETCH(QString, drawnParts);
        QFETCH(QString, drawnUnit);
        const StatsCardContent tile{QStringLiteral("clock"), parts, QStringLiteral("42"), unit,
                                    QStringLiteral("Time"),  false};
        const QVariantMap map = tile.toVariantMap();
        QCOMPARE(map.value(QStringLiteral("hasParts")).toBool(), parts.has_value());
        QCOMPARE(render(map.value(QStringLiteral("parts")).toList()), drawnParts);
        QCOMPARE(map.value(QStringLiteral("unit")).toString(), drawnUnit);
        QCOMPARE(tile.drawnUnit().value_or(QString()), drawnUnit);
        QCOMPARE(map.value(QStringLiteral("value")).toString(), QStringLiteral("42"));
    }

    void chartCard_data() {
        QTest::addColumn<HourMinutes>("minutes");
        QTest::addColumn<qint64>("totalSeconds");
        QTest::addColumn<qint64>("totalWords");
        QTest::addColumn<bool>("isLoading");
        QTest::addColumn<QDateTime>("day");
        QTest::addColumn<bool>("showsChart");
        QTest::addColumn<bool>("showsTotals");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("empty");
        QTest::addColumn<bool>("canGoForward");
        const QString sec = localized("common.unit.sec");
        const QString min = localized("common.unit.min");
        const QString word = "[" + localized("common.unit.word") + "]";
        const QString today = localized("ios.home.chart.empty");
        const QString past = localized("ios.home.chart.empty.past");
        const QDateTime threeDaysAgo = now.addDays(-3);
        QTest::addRow("today, loaded and empty, shows the note of today and no totals")
            << HourMinutes{} << qint64(0) << qint64(0) << false << now << false << false << "0 " + min
            << "0" + word << today << false;
        QTest::addRow("an empty past day shows the note of a past day")
            << HourMinutes{} << qint64(0) << qint64(0) << false << threeDaysAgo << false << false
            << "0 " + min << "0" + word << past << true;
        QTest::addRow("loading with zeros shows the chart and no totals")
            << HourMinutes{} << qint64(0) << qint64(0) << true << now << true << false << "0 " + min
            << "0" + word << today << false;
        QTest::addRow("59 s show as seconds")
            << HourMinutes{{9, 59.0 / 60}} << qint64(59) << qint64(8) << false << now << true << true
            << "59 " + sec << "8" + word << today << false;
        QTest::addRow("60 s show as 1 minute")
            << HourMinutes{{9, 1.0}} << qint64(60) << qint64(8) << false << now << true << true << "1 " + min
            << "8" + word << today << false;
        QTest::addRow("119 s show as 1 minute")
            << HourMinutes{{9, 119.0 / 60}} << qint64(119) << qint64(8) << false << now << true << true
            << "1 " + min << "8" + word << today << false;
        QTest::addRow("0 s with 12 words shows the totals")
            << HourMinutes{} << qint64(0) << qint64(12) << false << now << true << true << "0 " + min
            << "12" + word << today << false;
        QTest::addRow("999 words") << HourMinutes{{9, 2.0}} << qint64(120) << qint64(999) << false << now
                                   << true << true << "2 " + min << "999" + word << today << false;
        QTest::addRow("1,000 words are 1K")
            << HourMinutes{{9, 2.0}} << qint64(120) << qint64(1000) << false << now << true << true
            << "2 " + min << "1K" + word << today << false;
        QTest::addRow("2,500 words are 2.5K")
            << HourMinutes{{9, 2.0}} << qint64(120) << qint64(2500) << false << now << true << true
            << "2 " + min << "2.5K" + word << today << false;
        QTest::addRow("12,000 words are 12K")
            << HourMinutes{{9, 2.0}} << qint64(120) << qint64(12000) << false << now << true << true
            << "2 " + min << "12K" + word << today << false;
        QTest::addRow("a bar at hour 23 alone is a day with data")
            << HourMinutes{{23, 0.5}} << qint64(0) << qint64(0) << false << threeDaysAgo << true << true
            << "0 " + min << "0" + word << past << true;
    }
    void chartCard() {
        QFETCH(HourMinutes, minutes);
        QFETCH(qint64, totalSeconds);
        QFETCH(qint64, totalWords);
        QFETCH(bool, isLoading);
        QFETCH(QDateTime, day);
        QFETCH(bool, showsChart);
        QFETCH(bool, showsTotals);
        QFETCH(QString, total);
        QFETCH(QString, words);
        QFETCH(QString, empty);
        QFETCH(bool, canGoForward);
        DailyUsageChartCardViewModel card({}, {});
        QSignalSpy changed(&card, &DailyUsageChartCardViewModel::changed);
        card.update({hours(minutes), totalSeconds, totalWords, isLoading, day, true, false}, now, calendar);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(card.showsChart(), showsChart);
        QCOMPARE(card.showsTotals(), showsTotals);
        QCOMPARE(card.totalValue() + QLatin1Char(' ') + card.totalUnit(), total);
        QCOMPARE(render(card.wordParts()), words);
        QCOMPARE(card.emptyText(), empty);
        QCOMPARE(card.canGoForward(), canGoForward);
        const QVariantList bars = card.hourlyMinutes();
        QCOMPARE(bars.size(), 24);
        for (qint64 hour = 0; hour < 24; ++hour)
            QCOMPARE(bars[hour].toDouble(), minutes.value(hour));
        QCOMPARE(card.scaleMaximum(),
                 std::max(1.0, minutes.isEmpty() ? 0.0 : *std::max_element(minutes.begin(), minutes.end())));
    }

    // An empty list of hours with no totals is no data, loading aside.
    void anEmptyHourListIsNoData() {
        DailyUsageChartCardViewModel card({}, {});
        card.update({{}, 0, 0, false, now, true, false}, now, calendar);
        QVERIFY(!card.showsChart());
        QCOMPARE(card.hourlyMinutes(), QVariantList(24, 0.0));
    }

    void dayLabels_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QDateTime>("day");
        QTest::addColumn<QString>("label");
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        QTest::addRow("today") << us << now.addSecs(-15 * 3600) << localized("ios.home.chart.today");
        QTest::addRow("yesterday") << us << now.addDays(-1) << localized("ios.home.chart.yesterday");
        QTest::addRow("two days back: the abbreviated month and the day")
            << us << now.addDays(-2) << "May 10";
        QTest::addRow("a day of last year has no year")
            << us << QDateTime(QDate(2025, 12, 24), QTime(8, 0), Qt::UTC) << "Dec 24";
        QTest::addRow("in German the day comes first")
            << QLocale(QLocale::German, QLocale::Germany) << now.addDays(-2) << "10. Mai";
    }
    void dayLabels() {
        QFETCH(QLocale, locale);
        QFETCH(QDateTime, day);
        QFETCH(QString, label);
        QLocale::setDefault(locale);
        const QString shown = DailyUsageChartCardViewModel::dateLabel(day, now, calendar);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(shown, label);
        QCOMPARE(MonthDayFormatter::format(QDate()), QString());
    }

    void chevrons_data() {
        QTest::addColumn<bool>("canGoBack");
        QTest::addColumn<QDateTime>("day");
        QTest::addColumn<int>("backCalls");
        QTest::addColumn<int>("forwardCalls");
        QTest::addRow("today with an earlier day: only back") << true << now << 1 << 0;
        QTest::addRow("today without an earlier day: neither") << false << now << 0 << 0;
        QTest::addRow("a past day with no earlier one: only forward") << false << now.addDays(-4) << 0 << 1;
        QTest::addRow("a past day with an earlier one: both") << true << now.addDays(-4) << 1 << 1;
    }
    void chevrons() {
        QFETCH(bool, canGoBack);
        QFETCH(QDateTime, day);
        QFETCH(int, backCalls);
        QFETCH(int, forwardCalls);
        int back = 0;
        int forward = 0;
        DailyUsageChartCardViewModel card([&] { ++back; }, [&] { ++forward; });
        card.update({hours({}), 0, 0, false, day, canGoBack, false}, now, calendar);
        QCOMPARE(card.canGoBack(), canGoBack);
        card.previousDay();
        card.nextDay();
        QCOMPARE(back, backCalls);
        QCOMPARE(forward, forwardCalls);
    }

    void hints_data() {
        QTest::addColumn<ConfigurationChange>("change");
        QTest::addColumn<QStringList>("items");
        const QString record = "mic.fill|blue|" + localized("dashboard.shortcuts.record") + "|";
        const QString handsFree =
            "hand.raised.fill|orange|" + localized("dashboard.shortcuts.handsFree") + "|";
        const QString translate = "globe|purple|" + localized("dashboard.shortcuts.translate") + "|";
        const QString cancel = "xmark.circle|secondary|" + localized("dashboard.shortcuts.cancel") + "|";
        const QString space = localized("key.space");
        QTest::addRow("the default configuration shows four actions")
            << ConfigurationChange([](ShortcutConfiguration&) {})
            << QStringList{record + "Right Ctrl", handsFree + "Right Ctrl+" + space,
                           translate + "Right Ctrl+Shift", cancel + "Esc"};
        QTest::addRow("with the three actions off only cancelling remains")
            << ConfigurationChange([](ShortcutConfiguration& configuration) {
                   configuration.voiceInputEnabled = false;
                   configuration.handsFreeEnabled = false;
                   configuration.translationEnabled = false;
               })
            << QStringList{cancel + "Esc"};
        QTest::addRow("empty lists show their presets")
            << ConfigurationChange([](ShortcutConfiguration& configuration) {
                   configuration.primaryModifiers.clear();
                   configuration.handsFreeToggle.clear();
                   configuration.translationToggle.clear();
               })
            << QStringList{record + "Right Ctrl", handsFree + "Right Ctrl+" + space,
                           translate + "Right Ctrl+Shift", cancel + "Esc"};
        QTest::addRow("left Alt with Space, only the first of a list, and a bare function key to cancel")
            << ConfigurationChange([](ShortcutConfiguration& configuration) {
                   configuration.handsFreeToggle = {{49, KeyModifiers::option() | KeyModifiers::leftOption()},
                                                    KeyboardShortcut::fn()};
                   configuration.setCancelKey({{122, KeyModifiers::none()}});
               })
            << QStringList{record + "Right Ctrl", handsFree + "Left Alt+" + space,
                           translate + "Right Ctrl+Shift", cancel + "F1"};
    }
    void hints() {
        QFETCH(ConfigurationChange, change);
        QFETCH(QStringList, items);
        ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
        change(configuration);
        QCOMPARE(render(ShortcutsHintCardViewModel::items(configuration)), items);
    }
};

ORVO_TEST_MAIN(tst_DashboardCards)
#include "tst_DashboardCards.moc"
