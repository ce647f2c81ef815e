#include <CommonKit/ReferenceDate.h>
#include <TestSupport/TestMain.h>

#include <limits>

using namespace CommonKit;

class tst_ReferenceDate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondsCountFrom2001_data() {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<double>("seconds");
        QTest::addRow("the epoch itself is zero")
            << QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC) << 0.0;
        QTest::addRow("a fraction keeps its milliseconds")
            << QDateTime(QDate(2001, 1, 1), QTime(0, 0, 12, 345), Qt::UTC) << 12.345;
        QTest::addRow("the Unix epoch lies before it")
            << QDateTime::fromSecsSinceEpoch(0, Qt::UTC) << -978307200.0;
    }

    void secondsCountFrom2001() {
        QFETCH(QDateTime, date);
        QFETCH(double, seconds);
        QCOMPARE(ReferenceDate::secondsSinceReference(date), seconds);
        QCOMPARE(ReferenceDate::fromSecondsSinceReference(seconds), date);
    }

    void countsNoDateHasGiveNoDate_data() {
        QTest::addColumn<double>("seconds");
        QTest::addRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::addRow("infinite") << std::numeric_limits<double>::infinity();
        QTest::addRow("past the millisecond count") << 1e300;
    }

    void countsNoDateHasGiveNoDate() {
        QFETCH(double, seconds);
        QVERIFY(!ReferenceDate::fromSecondsSinceReference(seconds).isValid());
    }
};

ORVO_TEST_MAIN(tst_ReferenceDate)
#include "tst_ReferenceDate.moc"
