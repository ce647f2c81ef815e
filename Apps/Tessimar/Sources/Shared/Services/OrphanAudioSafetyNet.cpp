#include <CommonKit/FileLock.h>
#include <CommonKit/LogKit.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <Shared/Services/HistoryAudioRecoveryService.h>
#include <Shared/Services/OrphanAudioSafetyNet.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstdlib>

namespace OrvoKeyboard::OrphanAudioSafetyNet {
namespace {

const CommonKit::LogCategory orphanAudioSafetyNetLog{QStringLiteral("OrphanAudioSafetyNet")};
const QSet<QString> scannedExtensions{QStringLiteral("ogg"), QStringLiteral("m4a"), QStringLiteral("wav")};

QString pathIn(const QString& folder, const QString& filename) {
    return folder + QLatin1Char('/') + filename;
}

// The recording files directly in the folder, in listing order; hidden files (the lock) are left out.
QList<OrphanFile> scanRecordingFiles(const QString& folder) {
    QList<OrphanFile> files;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!scannedExtensions.contains(entry.suffix().toLower()))
            continue;
        const QDateTime modifiedAt = entry.lastModified().toUTC();
        if (!modifiedAt.isValid())
            continue;
        files.append({entry.fileName(), modifiedAt, entry.size()});
    }
    return files;
}

struct References {
    QSet<QString> names;
    QList<QDateTime> protectedTimes;
    qint64 unreadable = 0;
};

// Throws the fetches' errors.
References fetchReferences(ModelContext& context, const QDateTime& now) {
    References references;
    FetchDescriptor<TranscriptionRecord> named;
    named.predicate = Predicate::isNotNull(QStringLiteral("audioFilename"));
    for (const auto& record : context.fetch(named)) {
        if (const auto name = HistoryAudioCleanupService::fileNameOf(*record))
            references.names.insert(*name);
        else
            ++references.unreadable;
    }
    FetchDescriptor<TranscriptionRecord> recentWithoutAudio;
    recentWithoutAudio.predicate =
        Predicate::isNull(QStringLiteral("audioFilename")) &&
        Predicate::compare(QStringLiteral("createdAt"), Predicate::Comparison::greater,
                           now.addSecs(-shortFileDeletionAgeSeconds));
    for (const auto& record : context.fetch(recentWithoutAudio))
        references.protectedTimes.append(record->createdAt);
    return references;
}

std::shared_ptr<TranscriptionRecord> adoptedRecord(const OrphanFile& file, double seconds) {
    auto record = std::make_shared<TranscriptionRecord>(QUuid::createUuid(), QString(), std::nullopt,
                                                        QStringLiteral("Direct"), std::nullopt, seconds,
                                                        QStringLiteral("dictation"), std::nullopt);
    record->createdAt = file.modifiedAt;
    record->recordingMode = QStringLiteral("dictation");
    record->status = QStringLiteral("error");
    record->errorReason = recoveredRecordingReason;
    record->audioFileSize = file.fileSize;
    record->text = FieldEncryptor::encrypt(QString()).value_or(QString());
    record->audioFilename = FieldEncryptor::encrypt(file.filename);
    record->audioFileType = FieldEncryptor::encrypt(QFileInfo(file.filename).suffix().toLower());
    return record;
}

QString describe(const std::exception& error) {
    return HistoryAudioRecoveryService::sanitizedErrorDescription(error);
}

// Steps after the lock: scan, select, delete short leftovers, adopt the rest.
void runLocked(ModelContext& context, const QString& folder, const QDateTime& notAdoptedAfter) {
    References references;
    try {
        references = fetchReferences(context, QDateTime::currentDateTimeUtc());
    } catch (const std::exception& error) {
        CommonKit::logWarning(QStringLiteral("Orphan safety net: reference scan failed: ") + describe(error),
                              orphanAudioSafetyNetLog);
        return;
    }
    if (references.unreadable > 0) {
        CommonKit::logWarning(
            QStringLiteral("Orphan safety net: %1 unreadable audio references; skipping run")
                .arg(references.unreadable),
            orphanAudioSafetyNetLog);
        return;
    }
    const QList<OrphanFile> scanned = scanRecordingFiles(folder);
    const QList<OrphanFile> candidates =
        selectOrphans(scanned, references.names, QDateTime::currentDateTimeUtc(), gracePeriodSeconds,
                      maxPerRun, references.protectedTimes, notAdoptedAfter);
    if (candidates.isEmpty())
        return;

    QHash<QString, double> secondsByName;
    for (const OrphanFile& file : candidates) {
        if (const auto milliseconds =
                TessimarCore::RecordingHistoryManager::readAudioDurationMS(pathIn(folder, file.filename)))
            secondsByName.insert(file.filename, double(*milliseconds) / 1000.0);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<OrphanFile> adoptable, toDelete;
    qsizetype youngShort = 0, unreadable = 0;
    for (const OrphanFile& file : candidates) {
        const auto seconds = secondsByName.constFind(file.filename);
        if (seconds == secondsByName.constEnd())
            ++unreadable;
        else if (*seconds >= minimumAdoptedSeconds)
            adoptable.append(file);
        else if (file.modifiedAt.secsTo(now) >= shortFileDeletionAgeSeconds)
            toDelete.append(file);
        else
            ++youngShort;
    }

    for (const OrphanFile& file : toDelete)
        QFile::remove(pathIn(folder, file.filename));
    if (!toDelete.isEmpty())
        CommonKit::logInfo(
            QStringLiteral("Orphan safety net: deleted %1 sub-%2s blip files (misfire/no-speech "
                           "leftovers)")
                .arg(toDelete.size())
                .arg(int(minimumAdoptedSeconds)),
            orphanAudioSafetyNetLog);
    if (unreadable > 0)
        CommonKit::logWarning(
            QStringLiteral("Orphan safety net: %1 files with unreadable duration left untouched")
                .arg(unreadable),
            orphanAudioSafetyNetLog);
    if (youngShort > 0)
        CommonKit::logInfo(
            QStringLiteral("Orphan safety net: %1 sub-threshold files younger than the deletion "
                           "age left untouched")
                .arg(youngShort),
            orphanAudioSafetyNetLog);
    if (adoptable.isEmpty())
        return;

    qsizetype inserted = 0;
    for (const OrphanFile& file : adoptable.first(std::min(adoptable.size(), maxAdoptedPerRun))) {
        try {
            context.insert(adoptedRecord(file, secondsByName.value(file.filename)));
            ++inserted;
        } catch (const std::exception& error) {
            CommonKit::logWarning(QStringLiteral("Orphan safety net: encrypt failed for ") + file.filename +
                                      QStringLiteral(": ") + describe(error),
                                  orphanAudioSafetyNetLog);
        }
    }
    try {
        context.save();
    } catch (const std::exception& error) {
        context.rollback();
        CommonKit::logWarning(QStringLiteral("Orphan safety net: save failed, rolled back: ") +
                                  describe(error),
                              orphanAudioSafetyNetLog);
        return;
    }
    CommonKit::logInfo(QStringLiteral("Orphan safety net: recovered %1 orphaned recordings (%2 adoptable, "
                                      "scanned %3 files, %4 referenced)")
                           .arg(inserted)
                           .arg(adoptable.size())
                           .arg(scanned.size())
                           .arg(references.names.size()),
                       orphanAudioSafetyNetLog);
}

} // namespace

QList<OrphanFile> selectOrphans(const QList<OrphanFile>& files, const QSet<QString>& referenced,
                                const QDateTime& now, qint64 gracePeriod, qsizetype maxPerRun,
                                const QList<QDateTime>& protectedTimes,
                                const std::optional<QDateTime>& excludeModifiedAfter) {
    QList<OrphanFile> selected;
    for (const OrphanFile& file : files) {
        if (referenced.contains(file.filename) || file.fileSize <= 0)
            continue;
        if (file.modifiedAt.msecsTo(now) < gracePeriod * 1000)
            continue;
        if (excludeModifiedAfter && !(file.modifiedAt < *excludeModifiedAfter))
            continue;
        const bool isProtected =
            std::any_of(protectedTimes.begin(), protectedTimes.end(), [&](const QDateTime& at) {
                return std::llabs(at.msecsTo(file.modifiedAt)) <= protectionWindowSeconds * 1000;
            });
        if (!isProtected)
            selected.append(file);
    }
    std::stable_sort(selected.begin(), selected.end(),
                     [](const OrphanFile& a, const OrphanFile& b) { return a.modifiedAt > b.modifiedAt; });
    if (selected.size() > maxPerRun)
        selected.resize(maxPerRun);
    return selected;
}

void run(ModelContext& context, const QString& recordingDirectory, const QDateTime& notAdoptedAfter) {
    if (!HistoryAudioRecoveryService::hasCompletedRecovery()) {
        CommonKit::logInfo(
            QStringLiteral("Orphan safety net: waiting for one-shot audio recovery to complete, "
                           "skipping this run"),
            orphanAudioSafetyNetLog);
        return;
    }
    std::optional<CommonKit::FileLock> lock;
    try {
        lock = CommonKit::FileLock::acquire(pathIn(recordingDirectory, lockFileName),
                                            CommonKit::FileLock::Wait::nonBlocking);
    } catch (const CommonKit::FileLockError& error) {
        CommonKit::logWarning(QStringLiteral("Orphan safety net: lock unavailable, skipping this run: ") +
                                  describe(error),
                              orphanAudioSafetyNetLog);
        return;
    }
    if (!lock) {
        CommonKit::logInfo(
            QStringLiteral("Orphan safety net: another process holds the lock, skipping this run"),
            orphanAudioSafetyNetLog);
        return;
    }
    runLocked(context, recordingDirectory, notAdoptedAfter);
}

} // namespace OrvoKeyboard::OrphanAudioSafetyNet
