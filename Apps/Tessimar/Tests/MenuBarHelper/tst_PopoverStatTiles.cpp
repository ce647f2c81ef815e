#include <TestSupport/TestMain.h>

#include <QTest>

#include <Views/StatItem.h>

using OrvoKeyboardHelper::StatItem;

namespace {

// A number row written as "59|min*": parts split by "|", a unit marked by a trailing "*".
QStringList row(const StatItem& item) {
    QStringList texts;
    for (const auto& part : item.numberRow())
        texts.append(part.isUnit ? part.value + QLatin1Char('*') : part.value);
    return texts;
}

} // namespace

class tst_PopoverStatTiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void minuteTiles_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("row");
        QTest::newRow("none") << qint64(0) << "0" << QStringList{"0", "min*"};
        QTest::newRow("59 minutes") << qint64(59) << "59" << QStringList{"59", "min*"};
        QTest::newRow("one hour, no minute unit") << qint64(60) << "1h" << QStringList{"1", "h*"};
        QTest::newRow("61 minutes") << qint64(61) << "1h 1m" << QStringList{"1", "h*", " ", "1", "m*"};
        QTest::newRow("125 minutes") << qint64(125) << "2h 5m" << QStringList{"2", "h*", " ", "5", "m*"};
    }
    // Recording time and time saved read alike; only their captions and colours differ.
    void minuteTiles() {
        QFETCH(qint64, minutes);
        QFETCH(QString, value);
        QFETCH(QStringList, row);
        const QList<StatItem> tiles = StatItem::tiles(minutes, 0, minutes);
        QCOMPARE(tiles.size(), 3);
        for (const StatItem& tile : {tiles[0], tiles[2]}) {
            QCOMPARE(tile.value, value);
            QCOMPARE(tile.unit.has_value(), minutes < 60);
            QCOMPARE(::row(tile), row);
            QCOMPARE(tile.numberRowSpacing(), 0);
        }
        QCOMPARE(tiles[0].label, QStringLiteral("Recorded"));
        QCOMPARE(tiles[2].label, QStringLiteral("Time saved"));
    }

    void wordTile_data() {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<QStringList>("row");
        QTest::newRow("999") << qint64(999) << QStringList{"999", "words*"};
        QTest::newRow("1000") << qint64(1000) << QStringList{"1K", "words*"};
        QTest::newRow("1500") << qint64(1500) << QStringList{"1.5K", "words*"};
        QTest::newRow("12345") << qint64(12345) << QStringList{"12.3K", "words*"};
    }
    void wordTile() {
        QFETCH(qint64, words);
        const StatItem tile = StatItem::tiles(0, words, 0).at(1);
        QTEST(::row(tile), "row");
        QVERIFY(!tile.unit);
        QCOMPARE(tile.value, ::row(tile).first() + QStringLiteral("words"));
        QCOMPARE(tile.label, QStringLiteral("Words"));
    }

    void onlyTimeSavedTakesTheAccentColour() {
        const QList<StatItem> tiles = StatItem::tiles(5, 5, 5);
        QCOMPARE(tiles[0].valueColor, StatItem::ValueColor::primary);
        QCOMPARE(tiles[1].valueColor, StatItem::ValueColor::primary);
        QCOMPARE(tiles[2].valueColor, StatItem::ValueColor::accent);
    }

    // A tile without parts draws its value and extra unit apart.
    void loneValueKeepsItsUnitApart() {
        const StatItem tile{std::nullopt, QStringLiteral("42"), QStringLiteral("min"), QString(),
                            StatItem::ValueColor::primary};
        QCOMPARE(::row(tile), (QStringList{"42", "min*"}));
        QCOMPARE(tile.numberRowSpacing(), 2);
    }
};

ORVO_TEST_MAIN(tst_PopoverStatTiles)
#include "tst_PopoverStatTiles.moc"
