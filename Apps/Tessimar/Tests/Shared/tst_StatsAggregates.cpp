#include "StoreTestSupport.h"

#include <CommonSettings/UserDefaults.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Statistics/SharedStatsAggregateFingerprint.h>
#include <Shared/Statistics/SharedStatsDefaultsMutation.h>
#include <Shared/Statistics/StatsAggregates.h>
#include <TestSupport/TestMain.h>

#include <cmath>
#include <limits>

using namespace OrvoKeyboard;

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(OrvoKeyboard::StatsAggregates)

namespace {

std::shared_ptr<TranscriptionRecord> record(std::optional<double> duration, qint64 words,
                                            std::optional<QString> recordingMode = std::nullopt,
                                            std::optional<QString> status = std::nullopt) {
    auto made = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), QStringLiteral("words"),
                                                      std::nullopt, QStringLiteral("Direct"), std::nullopt,
                                                      duration, std::move(recordingMode), std::nullopt);
    made->wordCount = words;
    made->status = std::move(status);
    return made;
}

StatsAggregates sums(double time, qint64 words, qint64 count, double dictationTime, qint64 dictationWords,
                     qint64 dictationCount) {
    return {time, words, count, dictationTime, dictationWords, dictationCount};
}

QList<double> storedCounters(const CommonSettings::UserDefaults& defaults) {
    return {defaults.doubleValue(QStringLiteral("stats.totalRecordingTime")),
            double(defaults.integer(QStringLiteral("stats.totalWordCount"))),
            double(defaults.integer(QStringLiteral("stats.totalTranscriptions"))),
            double(defaults.integer(QStringLiteral("stats.timeSavedMinutes"))),
            defaults.doubleValue(QStringLiteral("stats.dictation.totalRecordingTime")),
            double(defaults.integer(QStringLiteral("stats.dictation.totalWordCount"))),
            double(defaults.integer(QStringLiteral("stats.dictation.totalTranscriptions"))),
            double(defaults.integer(QStringLiteral("stats.dictation.timeSavedMinutes"))),
            double(defaults.integer(QStringLiteral("stats.aggregateRevision")))};
}

} // namespace

class tst_StatsAggregates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRecordContributes_data() {
        QTest::addColumn<std::optional<double>>("duration");
        QTest::addColumn<std::optional<QString>>("recordingMode");
        QTest::addColumn<std::optional<QString>>("status");
        QTest::addColumn<double>("time");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<bool>("dictation");
        const std::optional<QString> none;
        const std::optional<QString> edit = QStringLiteral("edit");
        const std::optional<QString> error = QStringLiteral("error");
        QTest::addRow("a dictation of 12.5 s counts all of it")
            << std::optional(12.5) << none << none << 12.5 << true << true;
        QTest::addRow("600 s counts 599") << std::optional(600.0) << none << none << 599.0 << true << true;
        QTest::addRow("an absent duration counts no time but the words")
            << std::optional<double>() << none << none << 0.0 << true << true;
        QTest::addRow("a negative duration counts no time")
            << std::optional(-3.0) << none << none << 0.0 << true << true;
        QTest::addRow("a duration that is not a number counts no time")
            << std::optional(std::nan("")) << none << none << 0.0 << true << true;
        QTest::addRow("an infinite duration counts no time")
            << std::optional(std::numeric_limits<double>::infinity()) << none << none << 0.0 << true << true;
        QTest::addRow("an edit raises only the totals")
            << std::optional(8.0) << edit << none << 8.0 << true << false;
        QTest::addRow("a record with a status raises nothing")
            << std::optional(8.0) << none << error << 0.0 << false << false;
    }
    void aRecordContributes() {
        QFETCH(std::optional<double>, duration);
        QFETCH(std::optional<QString>, recordingMode);
        QFETCH(std::optional<QString>, status);
        QFETCH(double, time);
        QFETCH(bool, counted);
        QFETCH(bool, dictation);
        const StatsAggregates contribution =
            StatsAggregates::compute({record(duration, 30, recordingMode, status)});
        const qint64 words = counted ? 30 : 0;
        const qint64 count = counted ? 1 : 0;
        QCOMPARE(contribution, sums(time, words, count, dictation ? time : 0, dictation ? words : 0,
                                    dictation ? count : 0));
    }

    void replacingAContributionAdjustsTheCounters_data() {
        QTest::addColumn<StatsAggregates>("stored");
        QTest::addColumn<StatsAggregates>("before");
        QTest::addColumn<StatsAggregates>("after");
        QTest::addColumn<QList<double>>("expected");
        QTest::addRow("a new dictation adds its contribution")
            << StatsAggregates{} << StatsAggregates{} << sums(12.5, 30, 1, 12.5, 30, 1)
            << QList<double>{12.5, 30, 1, 1, 12.5, 30, 1, 1, 1};
        QTest::addRow("a stored 3 minus a contribution of 5 stores 0")
            << sums(10, 3, 1, 10, 3, 1) << sums(20, 5, 2, 20, 5, 2) << StatsAggregates{}
            << QList<double>{0, 0, 0, 0, 0, 0, 0, 0, 1};
        QTest::addRow("19 words save no minute")
            << StatsAggregates{} << StatsAggregates{} << sums(1, 19, 1, 1, 19, 1)
            << QList<double>{1, 19, 1, 0, 1, 19, 1, 0, 1};
        QTest::addRow("20 words save a minute")
            << StatsAggregates{} << StatsAggregates{} << sums(1, 20, 1, 0, 0, 0)
            << QList<double>{1, 20, 1, 1, 0, 0, 0, 0, 1};
        QTest::addRow("59 words save a minute")
            << StatsAggregates{} << StatsAggregates{} << sums(1, 59, 1, 1, 59, 1)
            << QList<double>{1, 59, 1, 1, 1, 59, 1, 1, 1};
        QTest::addRow("60 words save two minutes")
            << StatsAggregates{} << StatsAggregates{} << sums(1, 60, 1, 1, 60, 1)
            << QList<double>{1, 60, 1, 2, 1, 60, 1, 2, 1};
        QTest::addRow("fewer words lower the counters by the difference")
            << sums(30, 100, 4, 30, 100, 4) << sums(10, 40, 1, 10, 40, 1) << sums(10, 25, 1, 10, 25, 1)
            << QList<double>{30, 85, 4, 2, 30, 85, 4, 2, 1};
        QTest::addRow("an unchanged contribution writes nothing")
            << sums(30, 100, 4, 30, 100, 4) << sums(10, 40, 1, 10, 40, 1) << sums(10, 40, 1, 10, 40, 1)
            << QList<double>{30, 100, 4, 0, 30, 100, 4, 0, 0};
    }
    void replacingAContributionAdjustsTheCounters() {
        QFETCH(StatsAggregates, stored);
        QFETCH(StatsAggregates, before);
        QFETCH(StatsAggregates, after);
        QFETCH(QList<double>, expected);
        const QString path =
            StoreTestSupport::freshFolder(QStringLiteral("counters")) + QStringLiteral("/s.conf");
        CommonSettings::UserDefaults defaults(path);
        defaults.set(QVariantMap{
            {QStringLiteral("stats.totalRecordingTime"), stored.totalRecordingTime},
            {QStringLiteral("stats.totalWordCount"), stored.totalWordCount},
            {QStringLiteral("stats.totalTranscriptions"), stored.totalTranscriptions},
            {QStringLiteral("stats.dictation.totalRecordingTime"), stored.dictationRecordingTime},
            {QStringLiteral("stats.dictation.totalWordCount"), stored.dictationWordCount},
            {QStringLiteral("stats.dictation.totalTranscriptions"), stored.dictationTranscriptions}});
        const SharedStatsAggregateFingerprint first(defaults);
        int saves = 0;
        const bool changed =
            SharedStatsDefaultsMutation::replaceContributions(defaults, before, after, [&saves] { ++saves; });
        QCOMPARE(saves, 1);
        QCOMPARE(changed, !(before == after));
        QCOMPARE(SharedStatsAggregateFingerprint(defaults) == first, !changed);
        // What reached the file, as the other program reads it.
        CommonSettings::UserDefaults otherProgram(path);
        QCOMPARE(storedCounters(otherProgram), expected);
    }

    void fingerprintsCompareBitForBit_data() {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<bool>("equal");
        QTest::addRow("equal times are equal") << 12.5 << 12.5 << true;
        QTest::addRow("+0.0 and -0.0 differ") << 0.0 << -0.0 << false;
        QTest::addRow("different times differ") << 12.5 << 12.75 << false;
    }
    void fingerprintsCompareBitForBit() {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(bool, equal);
        const QString folder = StoreTestSupport::freshFolder(QStringLiteral("fingerprint"));
        CommonSettings::UserDefaults a(folder + QStringLiteral("/a.conf"));
        CommonSettings::UserDefaults b(folder + QStringLiteral("/b.conf"));
        a.set(first, QStringLiteral("stats.dictation.totalRecordingTime"));
        b.set(second, QStringLiteral("stats.dictation.totalRecordingTime"));
        QCOMPARE(SharedStatsAggregateFingerprint(a) == SharedStatsAggregateFingerprint(b), equal);
    }
};

ORVO_TEST_MAIN(tst_StatsAggregates)
#include "tst_StatsAggregates.moc"
