#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Services/RecordingFileMatcher.h>
#include <TestSupport/TestMain.h>

using namespace OrvoKeyboard;
using AudioCandidate = RecordingFileMatcher::AudioCandidate;

namespace {

const QDateTime base(QDate(2025, 1, 2), QTime(3, 4, 0), Qt::UTC);

// A record ending `end` seconds after the base; a file named at `at` seconds.
struct RecordRow {
    RecordRow() = default;
    RecordRow(const char* name, double end, std::optional<double> duration = {},
              std::optional<qint64> size = {})
        : name(QLatin1String(name))
        , end(end)
        , duration(duration)
        , size(size) {}
    QString name;
    double end = 0;
    std::optional<double> duration;
    std::optional<qint64> size;
};
struct FileRow {
    FileRow() = default;
    FileRow(const char* name, double at, qint64 size = 100)
        : name(QLatin1String(name))
        , at(at)
        , size(size) {}
    QString name;
    double at = 0;
    qint64 size = 100;
};
using Pairs = QList<QPair<QString, QString>>;

std::shared_ptr<TranscriptionRecord> recordOf(const RecordRow& row) {
    auto record = std::make_shared<TranscriptionRecord>();
    record->id = QUuid::createUuidV5(QUuid(), row.name);
    record->createdAt = base.addMSecs(qint64(row.end * 1000));
    record->duration = row.duration;
    record->audioFileSize = row.size;
    return record;
}

} // namespace

Q_DECLARE_METATYPE(QList<RecordRow>)
Q_DECLARE_METATYPE(QList<FileRow>)

class tst_RecordingFileMatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pairsOnlyMutuallyClearBests_data() {
        QTest::addColumn<QList<RecordRow>>("records");
        QTest::addColumn<QList<RecordRow>>("competing");
        QTest::addColumn<QList<FileRow>>("files");
        QTest::addColumn<double>("timeGuard");
        QTest::addColumn<double>("gap");
        QTest::addColumn<bool>("sameSize");
        QTest::addColumn<Pairs>("expected");
        using R = QList<RecordRow>;
        using F = QList<FileRow>;

        QTest::addRow("2.4 s and 3.9 s with guard 3: the nearer file is the only match")
            << R{{"r", 0}} << R{} << F{{"a.ogg", 2.4}, {"b.ogg", 3.9}} << 3.0 << 1.0 << false
            << Pairs{{"r", "a.ogg"}};
        QTest::addRow("another record just over a gap farther leaves the pair")
            << R{{"r", 0}, {"s", 3.5}} << R{} << F{{"a.ogg", 1.0}} << 3.0 << 1.0 << false
            << Pairs{{"r", "a.ogg"}};
        QTest::addRow("a difference equal to the gap is no clear best")
            << R{{"r", 0}} << R{} << F{{"a.ogg", 1.0}, {"b.ogg", 2.0}} << 3.0 << 1.0 << false << Pairs{};
        QTest::addRow("a distance equal to the guard is a match")
            << R{{"r", 0}} << R{} << F{{"a.ogg", 3.0}} << 3.0 << 1.0 << false << Pairs{{"r", "a.ogg"}};
        QTest::addRow("just past the guard is none")
            << R{{"r", 0}} << R{} << F{{"a.ogg", 3.001}} << 3.0 << 1.0 << false << Pairs{};
        QTest::addRow("two records equally far from one file share no owner")
            << R{{"r", -1}, {"s", 1}} << R{} << F{{"a.ogg", 0}} << 3.0 << 0.5 << false << Pairs{};
        QTest::addRow("a nearer competing record owns the file")
            << R{{"r", 0}} << R{{"c", 2.2}} << F{{"a.ogg", 2.0}} << 3.0 << 1.0 << false << Pairs{};
        QTest::addRow("a competing record nearly as close makes the file ambiguous")
            << R{{"r", 0}} << R{{"c", -0.5}} << F{{"a.ogg", 0.2}} << 3.0 << 1.0 << false << Pairs{};
        QTest::addRow("sizes required and the record keeps none")
            << R{{"r", 0}} << R{} << F{{"a.ogg", 1.0}} << 120.0 << 30.0 << true << Pairs{};
        QTest::addRow("sizes required and they agree")
            << R{{"r", 0, {}, 100}} << R{} << F{{"a.ogg", 50.0, 100}, {"b.ogg", 2.0, 99}} << 120.0 << 30.0
            << true << Pairs{{"r", "a.ogg"}};
        QTest::addRow("a competing record of any size counts when sizes are required")
            << R{{"r", 0, {}, 100}} << R{{"c", 50.0, {}, 7}} << F{{"a.ogg", 50.0, 100}} << 120.0 << 30.0
            << true << Pairs{};
        QTest::addRow("a file named at the start matches through the duration")
            << R{{"r", 60, 58.0}} << R{} << F{{"a.ogg", 2.0}} << 3.0 << 1.0 << false << Pairs{{"r", "a.ogg"}};
        QTest::addRow("a zero duration has no start anchor")
            << R{{"r", 60, 0.0}} << R{} << F{{"a.ogg", 2.0}} << 3.0 << 1.0 << false << Pairs{};
        QTest::addRow("a negative duration has no start anchor")
            << R{{"r", 60, -58.0}} << R{} << F{{"a.ogg", 2.0}} << 3.0 << 1.0 << false << Pairs{};
        QTest::addRow("files across a bucket edge are both reached")
            << R{{"r", 5.9}} << R{} << F{{"a.ogg", 6.0}, {"b.ogg", 8.9}} << 3.0 << 1.0 << false
            << Pairs{{"r", "a.ogg"}};
        QTest::addRow("a file at the guard in the next bucket")
            << R{{"r", 2.9}} << R{} << F{{"a.ogg", 5.9}} << 3.0 << 1.0 << false << Pairs{{"r", "a.ogg"}};
        QTest::addRow("no records") << R{} << R{} << F{{"a.ogg", 0}} << 3.0 << 1.0 << false << Pairs{};
        QTest::addRow("no candidates") << R{{"r", 0}} << R{} << F{} << 3.0 << 1.0 << false << Pairs{};
        QTest::addRow("two pairs, each clear")
            << R{{"r", 0}, {"s", 100}} << R{} << F{{"b.ogg", 101}, {"a.ogg", 1}} << 3.0 << 1.0 << false
            << Pairs{{"r", "a.ogg"}, {"s", "b.ogg"}};
        QTest::addRow("a tie between two files is no clear best")
            << R{{"r", 0}} << R{} << F{{"b.ogg", 1}, {"a.ogg", -1}} << 3.0 << 0.0 << false << Pairs{};
    }
    void pairsOnlyMutuallyClearBests() {
        QFETCH(QList<RecordRow>, records);
        QFETCH(QList<RecordRow>, competing);
        QFETCH(QList<FileRow>, files);
        QFETCH(double, timeGuard);
        QFETCH(double, gap);
        QFETCH(bool, sameSize);
        QFETCH(Pairs, expected);
        RecordingFileMatcher::Records targets;
        QHash<QUuid, QString> names;
        for (const RecordRow& row : records) {
            targets.push_back(recordOf(row));
            names.insert(targets.back()->id, row.name);
        }
        RecordingFileMatcher::Records competitors;
        for (const RecordRow& row : competing)
            competitors.push_back(recordOf(row));
        QList<AudioCandidate> candidates;
        for (const FileRow& file : files)
            candidates.append(
                {file.name, base.addMSecs(qint64(file.at * 1000)), file.size, QStringLiteral("ogg")});
        Pairs found;
        for (const auto& match : RecordingFileMatcher::uniqueMutualMatches(targets, competitors, candidates,
                                                                           timeGuard, gap, sameSize))
            found.append({names.value(match.recordID), match.candidate.filename});
        QCOMPARE(found, expected);
    }

    void clearBestOrdersTiesByFileName() {
        const QDateTime at = base;
        const QList<RecordingFileMatcher::CandidateMatch> matches{{QUuid(), {"b.ogg", at, 1, "ogg"}, 1.0},
                                                                  {QUuid(), {"a.ogg", at, 1, "ogg"}, 1.0}};
        QVERIFY(!RecordingFileMatcher::clearBestMatch(matches, 0.0));
        QCOMPARE(RecordingFileMatcher::clearBestMatch(matches.mid(0, 1), 5.0)->candidate.filename,
                 QStringLiteral("b.ogg"));
        QVERIFY(!RecordingFileMatcher::clearBestMatch({}, 0.0));
    }
};

ORVO_TEST_MAIN(tst_RecordingFileMatcher)
#include "tst_RecordingFileMatcher.moc"
