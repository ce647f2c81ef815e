#include <CommonKit/AssignOnChange.h>
#include <TestSupport/TestMain.h>

#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

#include <cmath>
#include <limits>

using namespace CommonKit;

namespace {

// One observable value of each kind the helper's parts publish.
class Observed : public QObject {
    Q_OBJECT

public:
    double number = 0;
    QVariantMap map;

    void setNumber(double value) { assignOnChange(this, number, value, &Observed::numberChanged); }
    void setMap(QVariantMap value) { assignOnChange(this, map, std::move(value), &Observed::mapChanged); }

Q_SIGNALS:
    void numberChanged();
    void mapChanged();
};

} // namespace

class tst_AssignOnChange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each value is written twice; the count is how many notifications the two writes made together.
    void numberNotifiesOnlyWhenItChanges_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("notifications");
        QTest::newRow("the stored value notifies never") << 0.0 << 0;
        QTest::newRow("a new value notifies once") << 2.5 << 1;
        QTest::newRow("NaN, equal to nothing, notifies every time")
            << std::numeric_limits<double>::quiet_NaN() << 2;
    }
    void numberNotifiesOnlyWhenItChanges() {
        QFETCH(double, value);
        Observed observed;
        QSignalSpy notified(&observed, &Observed::numberChanged);
        observed.setNumber(value);
        observed.setNumber(value);
        QTEST(int(notified.count()), "notifications");
        QCOMPARE(std::isnan(observed.number), std::isnan(value));
    }

    void mapNotifiesOnceForTheSameContents() {
        Observed observed;
        QSignalSpy notified(&observed, &Observed::mapChanged);
        observed.setMap({{QStringLiteral("a"), QStringLiteral("b")}});
        observed.setMap({{QStringLiteral("a"), QStringLiteral("b")}});
        QCOMPARE(notified.count(), 1);
        QCOMPARE(observed.map.value(QStringLiteral("a")).toString(), QStringLiteral("b"));
    }
};

ORVO_TEST_MAIN(tst_AssignOnChange)
#include "tst_AssignOnChange.moc"
