#include "StatsServiceFixture.h"

#include <Shared/Models/LifetimeStatsState.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

#include <MainApp/Views/Settings/UsageStatsSummary.h>

using namespace OrvoKeyboard;
using StatsServiceTesting::Fixture;

// The usage card over the statistics service: how counts are written, the other modes as what the totals
// hold beyond plain dictation, and a real service (its store, suites and lifetime totals) whose published
// change reaches the card.
class tst_UsageStatsSummary : public QObject {
    Q_OBJECT

    static QString words(const char* figure) { return QString::fromUtf8(figure) + QStringLiteral(" words"); }
    static QString times(qint64 count) {
        return QString::number(count) + (count == 1 ? QStringLiteral(" time") : QStringLiteral(" times"));
    }

private Q_SLOTS:
    void wordCounts_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("shown");
        QTest::addRow("zero") << qint64(0) << words("0");
        QTest::addRow("one word") << qint64(1) << QStringLiteral("1 word");
        QTest::addRow("two words") << qint64(2) << words("2");
        QTest::addRow("999 stays a number") << qint64(999) << words("999");
        QTest::addRow("1,000 is 1K") << qint64(1000) << words("1K");
        QTest::addRow("1,500 is 1.5K") << qint64(1500) << words("1.5K");
        QTest::addRow("12,345 is 12.3K") << qint64(12345) << words("12.3K");
    }
    void wordCounts() {
        QFETCH(qint64, count);
        QFETCH(QString, shown);
        QCOMPARE(UsageStatsSummary::formatWords(count), shown);
    }

    void theOtherModes_data() {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("dictation");
        QTest::addColumn<qint64>("rest");
        QTest::addRow("the difference") << qint64(60) << qint64(20) << qint64(40);
        QTest::addRow("all plain dictation") << qint64(20) << qint64(20) << qint64(0);
        QTest::addRow("plain counters above the totals give 0") << qint64(5) << qint64(9) << qint64(0);
    }
    void theOtherModes() {
        QFETCH(qint64, total);
        QFETCH(qint64, dictation);
        QFETCH(qint64, rest);
        QCOMPARE(UsageStatsSummary::remainder(total, dictation), rest);
    }

    void withoutAServiceEverythingIsZero() {
        const UsageStatsSummary summary(nullptr);
        for (const QString& shown : {summary.dictationWords(), summary.editWords(), summary.totalWords()})
            QCOMPARE(shown, words("0"));
        QCOMPARE(summary.dictationCount(), times(0));
        QCOMPARE(summary.editCount(), times(0));
    }

    void aPublishedChangeReachesTheCard() {
        Fixture fixture;
        fixture.markConfigured(60);
        fixture.save({fixture.record(300), fixture.record(1200, 10.0, std::nullopt, QStringLiteral("edit"))});
        StatsService& service = fixture.make();
        fixture.configureAndSettle(LifetimeStatsPolicy::enabled(fixture.store));
        UsageStatsSummary summary(&service);
        QCOMPARE(summary.dictationWords(), words("300"));
        QCOMPARE(summary.dictationCount(), times(1));
        QCOMPARE(summary.editWords(), words("1.2K"));
        QCOMPARE(summary.editCount(), times(1));
        QCOMPARE(summary.totalWords(), words("1.5K"));

        // Another program counted more: the totals row changes and the service refreshes.
        {
            ModelContext context(fixture.container);
            const auto state = LifetimeStatsStore::fetchState(context, LifetimeStatsState::totalsKey);
            QVERIFY(state);
            state->apply({20.0, 12345, 7, 10.0, 345, 4});
            context.save();
        }
        QSignalSpy changes(&summary, &UsageStatsSummary::changed);
        service.refreshFromDefaults();
        QVERIFY(QTest::qWaitFor([&] { return summary.totalWords() == words("12.3K"); }));
        QVERIFY(!changes.isEmpty());
        QCOMPARE(summary.dictationWords(), words("345"));
        QCOMPARE(summary.dictationCount(), times(4));
        QCOMPARE(summary.editWords(), words("12K"));
        QCOMPARE(summary.editCount(), times(3));
    }
};

ORVO_TEST_MAIN(tst_UsageStatsSummary)
#include "tst_UsageStatsSummary.moc"
