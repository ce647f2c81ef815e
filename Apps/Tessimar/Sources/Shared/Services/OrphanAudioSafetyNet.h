#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

class ModelContext;

// A background pass over the recordings folder that turns recordings no record names into failed
// "recovered recording" records, or deletes them when they are short and a week old. Both programs run
// it once per launch; a non-blocking advisory lock on a hidden file in the folder keeps two passes apart,
// and a dead holder never blocks the next one (the file itself stays).
namespace OrphanAudioSafetyNet {

inline const QString lockFileName = QStringLiteral(".orphan-audio-safety-net.lock");
inline const QString recoveredRecordingReason = QStringLiteral("error.recoveredRecording");
// A file must be at least this old to be a candidate.
constexpr qint64 gracePeriodSeconds = 600;
constexpr qsizetype maxPerRun = 200;
// Files within this many seconds of a recent record without a recording may still become its recording.
constexpr qint64 protectionWindowSeconds = 600;
// The look-back for those records, and the age at which short files are deleted.
constexpr qint64 shortFileDeletionAgeSeconds = 604800;
constexpr double minimumAdoptedSeconds = 5.0;
constexpr qsizetype maxAdoptedPerRun = 20;

struct OrphanFile {
    QString filename;
    QDateTime modifiedAt;
    // 0 when the file system gives no size.
    qint64 fileSize = 0;

    bool operator==(const OrphanFile&) const = default;
};

// The candidates among `files`, newest first (ties keep their order), at most `maxPerRun`: unnamed by any
// record, not empty, at least `gracePeriod` seconds old, modified before `excludeModifiedAfter` when given,
// and not within the protection window of any protected time.
QList<OrphanFile> selectOrphans(const QList<OrphanFile>& files, const QSet<QString>& referenced,
                                const QDateTime& now, qint64 gracePeriod, qsizetype maxPerRun,
                                const QList<QDateTime>& protectedTimes,
                                const std::optional<QDateTime>& excludeModifiedAfter);

// One pass on the calling thread with `context`; files modified at or after `notAdoptedAfter` are never
// touched. Every outcome is logged; nothing is thrown.
void run(ModelContext& context, const QString& recordingDirectory, const QDateTime& notAdoptedAfter);

} // namespace OrphanAudioSafetyNet

} // namespace OrvoKeyboard
