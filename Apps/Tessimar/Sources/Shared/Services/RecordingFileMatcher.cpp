#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Services/RecordingFileMatcher.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {
namespace {

using AudioCandidate = RecordingFileMatcher::AudioCandidate;
using CandidateMatch = RecordingFileMatcher::CandidateMatch;
using RecordKey = RecordingFileMatcher::RecordKey;

double secondsBetween(const QDateTime& a, const QDateTime& b) {
    return std::abs(double(a.msecsTo(b)) / 1000.0);
}

double distance(const RecordKey& key, const AudioCandidate& candidate) {
    double result = secondsBetween(key.end, candidate.timestamp);
    if (key.start)
        result = std::min(result, secondsBetween(*key.start, candidate.timestamp));
    return result;
}

qint64 bucketOf(const QDateTime& time, double timeGuard) {
    return qint64(std::floor(double(time.toMSecsSinceEpoch()) / 1000.0 / timeGuard));
}

bool comesBefore(const CandidateMatch& a, const CandidateMatch& b) {
    if (a.score != b.score)
        return a.score < b.score;
    return a.candidate.filename < b.candidate.filename;
}

// Candidate positions by time bucket, each bucket spanning `timeGuard` seconds.
class TimeIndex {
public:
    TimeIndex(const QList<AudioCandidate>& candidates, double timeGuard)
        : m_candidates(candidates)
        , m_timeGuard(timeGuard) {
        for (qsizetype i = 0; i < candidates.size(); ++i)
            m_buckets[bucketOf(candidates[i].timestamp, timeGuard)].append(i);
    }

    void collect(const RecordKey& key, std::optional<qint64> requiredSize,
                 QList<CandidateMatch>& matches) const {
        QSet<qsizetype> visited;
        QList<QDateTime> anchors{key.end};
        if (key.start)
            anchors.append(*key.start);
        for (const QDateTime& anchor : anchors) {
            const qint64 bucket = bucketOf(anchor, m_timeGuard);
            for (qint64 near = bucket - 1; near <= bucket + 1; ++near) {
                for (const qsizetype position : m_buckets.value(near)) {
                    if (visited.contains(position))
                        continue;
                    visited.insert(position);
                    const AudioCandidate& candidate = m_candidates[position];
                    const double score = distance(key, candidate);
                    if (score > m_timeGuard)
                        continue;
                    if (requiredSize && candidate.fileSize != *requiredSize)
                        continue;
                    matches.append({key.id, candidate, score});
                }
            }
        }
    }

private:
    const QList<AudioCandidate>& m_candidates;
    double m_timeGuard;
    QHash<qint64, QList<qsizetype>> m_buckets;
};

} // namespace

RecordKey RecordingFileMatcher::makeRecordKey(const TranscriptionRecord& record) {
    RecordKey key;
    key.id = record.id;
    key.end = record.createdAt;
    if (record.duration && *record.duration > 0)
        key.start = record.createdAt.addMSecs(-qint64(std::llround(*record.duration * 1000.0)));
    key.fileSize = record.audioFileSize;
    return key;
}

std::optional<CandidateMatch> RecordingFileMatcher::clearBestMatch(QList<CandidateMatch> matches,
                                                                   double minimumSecondBestGap) {
    std::stable_sort(matches.begin(), matches.end(), comesBefore);
    if (matches.isEmpty())
        return std::nullopt;
    if (matches.size() == 1 || matches[1].score - matches[0].score > minimumSecondBestGap)
        return matches.first();
    return std::nullopt;
}

QList<CandidateMatch> RecordingFileMatcher::uniqueMutualMatches(const Records& records,
                                                                const Records& competingRecords,
                                                                const QList<AudioCandidate>& candidates,
                                                                double timeGuard, double minimumSecondBestGap,
                                                                bool requireSameSize) {
    if (records.empty() || candidates.isEmpty())
        return {};
    const TimeIndex index(candidates, timeGuard);
    QList<CandidateMatch> recordMatches;
    for (const auto& record : records) {
        const RecordKey key = makeRecordKey(*record);
        if (requireSameSize && !key.fileSize)
            continue;
        index.collect(key, requireSameSize ? key.fileSize : std::nullopt, recordMatches);
    }
    if (recordMatches.isEmpty())
        return {};
    QList<CandidateMatch> allMatches = recordMatches;
    for (const auto& record : competingRecords)
        index.collect(makeRecordKey(*record), std::nullopt, allMatches);

    QHash<QUuid, QList<CandidateMatch>> byRecord;
    for (const CandidateMatch& match : recordMatches)
        byRecord[match.recordID].append(match);
    QHash<QUuid, QString> bestFileOfRecord;
    for (auto it = byRecord.cbegin(); it != byRecord.cend(); ++it) {
        if (const auto best = clearBestMatch(it.value(), minimumSecondBestGap))
            bestFileOfRecord.insert(it.key(), best->candidate.filename);
    }
    QHash<QString, QList<CandidateMatch>> byFile;
    for (const CandidateMatch& match : allMatches)
        byFile[match.candidate.filename].append(match);
    QHash<QString, QUuid> bestOwnerOfFile;
    for (auto it = byFile.cbegin(); it != byFile.cend(); ++it) {
        if (const auto best = clearBestMatch(it.value(), minimumSecondBestGap))
            bestOwnerOfFile.insert(it.key(), best->recordID);
    }

    std::stable_sort(recordMatches.begin(), recordMatches.end(), comesBefore);
    QSet<QUuid> usedRecords;
    QSet<QString> usedFiles;
    QList<CandidateMatch> accepted;
    for (const CandidateMatch& match : recordMatches) {
        const QString& file = match.candidate.filename;
        if (usedRecords.contains(match.recordID) || usedFiles.contains(file))
            continue;
        const auto recordBest = bestFileOfRecord.constFind(match.recordID);
        const auto fileBest = bestOwnerOfFile.constFind(file);
        if (recordBest == bestFileOfRecord.cend() || *recordBest != file ||
            fileBest == bestOwnerOfFile.cend() || *fileBest != match.recordID)
            continue;
        usedRecords.insert(match.recordID);
        usedFiles.insert(file);
        accepted.append(match);
    }
    return accepted;
}

} // namespace OrvoKeyboard
