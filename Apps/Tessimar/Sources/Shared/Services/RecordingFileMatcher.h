#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace OrvoKeyboard {

struct TranscriptionRecord;

// Pairs recording files that no record names with records that name no file, by time alone, optionally
// tightened by size. A file goes to a record only when the pair is mutually unique: the file is the
// record's clearly best file and the record is the file's clearly best owner among every record without
// a file, the competing ones (which never receive a file) included. A best is clear when the runner-up
// is more than the gap worse; any doubt leaves both unmatched. Pure: no files, no store, no state.
class RecordingFileMatcher {
public:
    struct AudioCandidate {
        QString filename;
        // The local time written in the file name, whole seconds.
        QDateTime timestamp;
        qint64 fileSize = 0;
        // "ogg", "m4a" or "wav".
        QString fileType;
    };

    struct CandidateMatch {
        QUuid recordID;
        AudioCandidate candidate;
        // Seconds between record and file; smaller is better.
        double score = 0;
    };

    struct RecordKey {
        QUuid id;
        QDateTime end;
        // createdAt minus a positive duration.
        std::optional<QDateTime> start;
        std::optional<qint64> fileSize;
    };

    using Records = std::vector<std::shared_ptr<TranscriptionRecord>>;

    static RecordKey makeRecordKey(const TranscriptionRecord& record);
    // The first in match order (score, then file name) when the runner-up trails by more than the gap.
    static std::optional<CandidateMatch> clearBestMatch(QList<CandidateMatch> matches,
                                                        double minimumSecondBestGap);
    // At most one match per record and per file, in match order. `timeGuard` is the largest distance in
    // seconds that still counts (it must be above 0).
    static QList<CandidateMatch> uniqueMutualMatches(const Records& records, const Records& competingRecords,
                                                     const QList<AudioCandidate>& candidates,
                                                     double timeGuard, double minimumSecondBestGap,
                                                     bool requireSameSize);
};

} // namespace OrvoKeyboard
