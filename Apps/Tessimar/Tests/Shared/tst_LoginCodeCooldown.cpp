#include <Shared/Login/LoginCodeCooldown.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using OrvoKeyboard::LoginCodeCooldown;

namespace {

const QDateTime start = QDateTime::fromString(QStringLiteral("2025-03-04T09:15:02Z"), Qt::ISODate);
const QString ada = QStringLiteral("ada@example.org");

QDateTime at(qint64 milliseconds) {
    return start.addMSecs(milliseconds);
}

} // namespace

// The per-address resend deadlines of the sign-in window, read at chosen instants.
class tst_LoginCodeCooldown : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void remainingIsRoundedUp_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("elapsedMilliseconds");
        QTest::addColumn<qint64>("remaining");
        QTest::addRow("29.2 s left reads 30") << qint64(30) << qint64(800) << qint64(30);
        QTest::addRow("0.4 s left reads 1") << qint64(30) << qint64(29'600) << qint64(1);
        QTest::addRow("1 ms before the deadline reads 1") << qint64(30) << qint64(29'999) << qint64(1);
        QTest::addRow("exactly at the deadline reads 0") << qint64(30) << qint64(30'000) << qint64(0);
        QTest::addRow("after the deadline reads 0") << qint64(30) << qint64(45'000) << qint64(0);
        QTest::addRow("at the start reads the whole cooldown") << qint64(60) << qint64(0) << qint64(60);
        QTest::addRow("-5 s reads 0") << qint64(-5) << qint64(0) << qint64(0);
        QTest::addRow("0 s reads 0") << qint64(0) << qint64(0) << qint64(0);
    }
    void remainingIsRoundedUp() {
        QFETCH(qint64, seconds);
        QFETCH(qint64, elapsedMilliseconds);
        QFETCH(qint64, remaining);
        LoginCodeCooldown cooldown;
        cooldown.record(seconds, ada, start);
        QCOMPARE(cooldown.remaining(ada, at(elapsedMilliseconds)), remaining);
    }

    void anAddressNeverRecordedReadsZero() {
        LoginCodeCooldown cooldown;
        QCOMPARE(cooldown.remaining(ada, start), qint64(0));
        cooldown.record(60, ada, start);
        QCOMPARE(cooldown.remaining(QStringLiteral("grace@example.org"), start), qint64(0));
    }

    void aShorterCooldownNeverShortensARunningOne_data() {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("second");
        QTest::addColumn<qint64>("remaining");
        QTest::addRow("60 then 10 leaves 60") << qint64(60) << qint64(10) << qint64(60);
        QTest::addRow("10 then 60 leaves 60") << qint64(10) << qint64(60) << qint64(60);
        QTest::addRow("60 then -5 leaves 60") << qint64(60) << qint64(-5) << qint64(60);
    }
    void aShorterCooldownNeverShortensARunningOne() {
        QFETCH(qint64, first);
        QFETCH(qint64, second);
        QFETCH(qint64, remaining);
        LoginCodeCooldown cooldown;
        cooldown.record(first, ada, start);
        cooldown.record(second, ada, start);
        QCOMPARE(cooldown.remaining(ada, start), remaining);
    }

    void addressesAreTrimmedButKeepTheirCase_data() {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<qint64>("remaining");
        QTest::addRow("blanks around share the entry") << "  ada@example.org " << ada << qint64(60);
        QTest::addRow("a trailing newline shares the entry") << ada << "ada@example.org\n" << qint64(60);
        QTest::addRow("a leading tab and trailing CR LF share it") << "\tada@example.org\r\n"
                                                                   << ada << qint64(60);
        QTest::addRow("another letter case is another entry") << ada << "Ada@Example.org" << qint64(0);
        QTest::addRow("an inner space is kept") << ada << "ada @example.org" << qint64(0);
    }
    void addressesAreTrimmedButKeepTheirCase() {
        QFETCH(QString, recorded);
        QFETCH(QString, asked);
        QFETCH(qint64, remaining);
        LoginCodeCooldown cooldown;
        cooldown.record(60, recorded, start);
        QCOMPARE(cooldown.remaining(asked, start), remaining);
    }

    void recordingPrunesExpiredEntriesOfEveryAddress() {
        LoginCodeCooldown cooldown;
        const QString expiring = QStringLiteral("grace@example.org");
        const QString running = QStringLiteral("linus@example.org");
        cooldown.record(10, expiring, start);
        cooldown.record(120, running, start);
        cooldown.record(0, QStringLiteral("zero@example.org"), start);
        cooldown.record(30, ada, at(10'000));
        QVERIFY(!cooldown.deadlines().contains(expiring));
        QVERIFY(!cooldown.deadlines().contains(QStringLiteral("zero@example.org")));
        QCOMPARE(cooldown.remaining(running, at(10'000)), qint64(110));
        QCOMPARE(cooldown.remaining(ada, at(10'000)), qint64(30));
    }

    // A server asking for an absurd cooldown is held to 2^31 - 1 seconds, which stays a valid date.
    void anAbsurdCooldownIsBounded_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addRow("the largest 64-bit count") << std::numeric_limits<qint64>::max();
        QTest::addRow("one past the bound") << LoginCodeCooldown::maximumSeconds + 1;
        QTest::addRow("exactly the bound") << LoginCodeCooldown::maximumSeconds;
    }
    void anAbsurdCooldownIsBounded() {
        QFETCH(qint64, seconds);
        LoginCodeCooldown cooldown;
        cooldown.record(seconds, ada, start);
        QVERIFY(cooldown.deadlines().value(ada).isValid());
        QCOMPARE(cooldown.remaining(ada, start), LoginCodeCooldown::maximumSeconds);
        cooldown.record(60, ada, at(1000));
        QCOMPARE(cooldown.remaining(ada, at(1000)), LoginCodeCooldown::maximumSeconds - 1);
    }
};

ORVO_TEST_MAIN(tst_LoginCodeCooldown)
#include "tst_LoginCodeCooldown.moc"
