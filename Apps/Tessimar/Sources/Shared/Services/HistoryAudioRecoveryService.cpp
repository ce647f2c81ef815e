#include <CommonKit/Error.h>
#include <CommonKit/FileLock.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonKit/WorkerThread.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <Shared/Services/HistoryAudioRecoveryService.h>
#include <Shared/Services/RecordingFolderListingError.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>
#include <QTimeZone>

#include <cerrno>
#include <dirent.h>

namespace OrvoKeyboard::HistoryAudioRecoveryService {
namespace {

using AudioCandidate = RecordingFileMatcher::AudioCandidate;
using Records = RecordingFileMatcher::Records;

const CommonKit::LogCategory historyAudioRecoveryServiceLog{QStringLiteral("HistoryAudioRecovery")};
const QSet<QString> supportedExtensions{QStringLiteral("ogg"), QStringLiteral("m4a"), QStringLiteral("wav")};
constexpr double timeFallbackWindows[] = {2, 5, 10, 30};

Records fetchWhere(ModelContext& context, Predicate predicate, bool byCreation) {
    FetchDescriptor<TranscriptionRecord> descriptor;
    descriptor.predicate = std::move(predicate);
    if (byCreation)
        descriptor.sortBy = {{QStringLiteral("createdAt"), true}};
    return context.fetch(descriptor);
}

struct CandidateScan {
    QList<AudioCandidate> candidates;
    qint64 unreadable = 0;
};

// The names in `folder`, hidden ones left out, in name order. A folder that cannot be read throws: an
// empty listing would count as a finished recovery.
QStringList listRecordingFolder(const QString& folder) {
    DIR* const directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        throw RecordingFolderListingError(errno);
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.startsWith(QLatin1Char('.')))
            names.append(name);
        errno = 0;
    }
    const int failure = errno;
    ::closedir(directory);
    if (failure)
        throw RecordingFolderListingError(failure);
    names.sort();
    return names;
}

CandidateScan scanAudioCandidates(const QString& folder, const QSet<QString>& excluded) {
    CandidateScan scan;
    for (const QString& name : listRecordingFolder(folder)) {
        const QFileInfo entry(folder + QLatin1Char('/') + name);
        if (excluded.contains(name))
            continue;
        const auto time = timestamp(name);
        const QString extension = entry.suffix().toLower();
        if (!time || !supportedExtensions.contains(extension))
            continue;
        if (!entry.isFile()) {
            ++scan.unreadable;
            continue;
        }
        scan.candidates.append({name, *time, entry.size(), extension});
    }
    return scan;
}

struct ReferencedFileScan {
    QSet<QString> names;
    qint64 unreadable = 0;
};

ReferencedFileScan referencedFilenameSet(const Records& records) {
    ReferencedFileScan scan;
    for (const auto& record : records) {
        if (const auto name = HistoryAudioCleanupService::fileNameOf(*record))
            scan.names.insert(*name);
        else
            ++scan.unreadable;
    }
    return scan;
}

bool candidateStillAvailable(const AudioCandidate& candidate, const QString& folder) {
    const QFileInfo info(folder + QLatin1Char('/') + candidate.filename);
    return info.isFile() && info.size() == candidate.fileSize;
}

// What one recovery has attached so far; saves every `saveBatchSize` attachments.
class AttachmentRun {
public:
    AttachmentRun(ModelContext& attachmentContext, const QString& folder,
                  const QList<AudioCandidate>& candidates)
        : m_context(attachmentContext)
        , m_folder(folder) {
        for (const AudioCandidate& candidate : candidates)
            m_available.insert(candidate.filename);
    }

    qint64 attachAll(const QList<RecordingFileMatcher::CandidateMatch>& matches) {
        qint64 attached = 0;
        for (const auto& match : matches)
            attached += attachIfStillEligible(match) ? 1 : 0;
        return attached;
    }

    bool isAvailable(const AudioCandidate& candidate) const {
        return m_available.contains(candidate.filename);
    }
    bool isAttached(const QUuid& recordID) const { return m_attached.contains(recordID); }
    qint64 recovered() const { return m_attached.size(); }

    void finish() {
        if (m_pending > 0)
            m_context.save();
        m_pending = 0;
    }

private:
    bool attachIfStillEligible(const RecordingFileMatcher::CandidateMatch& match) {
        const AudioCandidate& candidate = match.candidate;
        if (!m_available.contains(candidate.filename) || m_attached.contains(match.recordID))
            return false;
        if (!candidateStillAvailable(candidate, m_folder))
            return false;
        FetchDescriptor<TranscriptionRecord> descriptor;
        descriptor.predicate = Predicate::equal(QStringLiteral("id"), match.recordID) &&
                               Predicate::isNull(QStringLiteral("status")) &&
                               Predicate::isNull(QStringLiteral("audioFilename"));
        descriptor.fetchLimit = 1;
        const auto records = m_context.fetch(descriptor);
        if (records.empty())
            return false;
        TranscriptionRecord& record = *records.front();
        record.audioFilename = FieldEncryptor::encrypt(candidate.filename);
        record.audioFileSize = candidate.fileSize;
        record.audioFileType = FieldEncryptor::encrypt(candidate.fileType);
        m_available.remove(candidate.filename);
        m_attached.insert(match.recordID);
        if (++m_pending >= saveBatchSize)
            finish();
        return true;
    }

    ModelContext& m_context;
    QString m_folder;
    QSet<QString> m_available;
    QSet<QUuid> m_attached;
    qint64 m_pending = 0;
};

} // namespace

bool hasCompletedRecovery() {
    return AppConfig::sharedDefaults()->boolValue(completionKey);
}

std::optional<QDateTime> timestamp(const QString& audioFilename) {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})_(\\d{2}-\\d{2}-\\d{2})_[^.]+\\.(ogg|m4a|wav)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(audioFilename);
    if (!match.hasMatch() || match.lastCapturedIndex() != 3)
        return std::nullopt;
    const QString text =
        match.captured(1) + QLatin1Char(' ') + match.captured(2).replace(QLatin1Char('-'), QLatin1Char(':'));
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        return std::nullopt;
    time.setTimeZone(QTimeZone::systemTimeZone());
    return time.toUTC();
}

QString sanitizedErrorDescription(const std::exception& error) {
    if (const auto* known = dynamic_cast<const CommonKit::Error*>(&error))
        return known->errorDomain() + QLatin1Char('#') + QString::number(known->errorCode());
    return CommonKit::Error::typeName(typeid(error)) + QStringLiteral("#0");
}

RecoverySummary recoverMissingSuccessfulAudioMetadata(ModelContext& context,
                                                      const std::optional<QString>& recordingDirectory,
                                                      ModelContext& attachmentContext,
                                                      const std::function<void()>& beforeAttaching) {
    const Records targets = fetchWhere(context,
                                       Predicate::isNull(QStringLiteral("status")) &&
                                           Predicate::isNull(QStringLiteral("audioFilename")),
                                       true);
    const Records blockers = fetchWhere(context,
                                        Predicate::isNotNull(QStringLiteral("status")) &&
                                            Predicate::isNull(QStringLiteral("audioFilename")),
                                        false);
    RecoverySummary summary;
    summary.blockers = qint64(blockers.size());
    if (targets.empty())
        return summary;
    summary.targets = qint64(targets.size());
    summary.skipped = summary.targets;
    if (!recordingDirectory || !QFileInfo::exists(*recordingDirectory)) {
        summary.missingDirectory = true;
        return summary;
    }
    const ReferencedFileScan referenced = referencedFilenameSet(
        fetchWhere(context, Predicate::isNotNull(QStringLiteral("audioFilename")), false));
    summary.referencedFiles = qint64(referenced.names.size());
    // A file might belong to the record whose name cannot be read: attach nothing.
    if (referenced.unreadable > 0) {
        summary.unreadableReferences = referenced.unreadable;
        return summary;
    }
    const CandidateScan scan = scanAudioCandidates(*recordingDirectory, referenced.names);
    summary.candidates = qint64(scan.candidates.size());
    summary.unreadableCandidates = scan.unreadable;
    if (scan.candidates.isEmpty())
        return summary;

    if (beforeAttaching)
        beforeAttaching();
    AttachmentRun run(attachmentContext, *recordingDirectory, scan.candidates);
    const auto available = [&] {
        QList<AudioCandidate> remaining;
        for (const AudioCandidate& candidate : scan.candidates) {
            if (run.isAvailable(candidate))
                remaining.append(candidate);
        }
        return remaining;
    };
    const auto remainingTargets = [&](bool withSize) {
        Records remaining;
        for (const auto& record : targets) {
            if (!run.isAttached(record->id) && record->audioFileSize.has_value() == withSize)
                remaining.push_back(record);
        }
        return remaining;
    };

    summary.tightTime = run.attachAll(
        RecordingFileMatcher::uniqueMutualMatches(targets, blockers, scan.candidates, 3.0, 1.0, false));
    summary.exactSize = run.attachAll(RecordingFileMatcher::uniqueMutualMatches(
        remainingTargets(true), blockers, available(), 120.0, 30.0, true));
    for (const double window : timeFallbackWindows) {
        const Records remaining = remainingTargets(false);
        if (remaining.empty())
            break;
        summary.timeOnly += run.attachAll(RecordingFileMatcher::uniqueMutualMatches(
            remaining, blockers, available(), window, window, false));
    }
    run.finish();
    summary.recovered = run.recovered();
    summary.skipped = summary.targets - summary.recovered;
    return summary;
}

void runOnce(ModelContext& context, const QString& personalStorePath,
             const std::optional<QString>& recordingDirectory) {
    if (hasCompletedRecovery())
        return;
    try {
        const QString folder = QFileInfo(personalStorePath).absolutePath();
        if (!QDir().mkpath(folder))
            throw CommonKit::FileLockError(CommonKit::FileLockError::Code::openFailed, ENOENT);
        const std::optional<CommonKit::FileLock> lock = CommonKit::FileLock::acquire(
            folder + QLatin1Char('/') + lockFileName, CommonKit::FileLock::Wait::nonBlocking);
        if (!lock) {
            CommonKit::logWarning(
                QStringLiteral("Audio metadata recovery skipped because lock acquisition failed"),
                historyAudioRecoveryServiceLog);
            return;
        }
        // Another run may have finished while this one waited for the lock.
        if (hasCompletedRecovery())
            return;
        ModelContext attachmentContext(context.container());
        const RecoverySummary summary =
            recoverMissingSuccessfulAudioMetadata(context, recordingDirectory, attachmentContext);
        if (summary.missingDirectory) {
            CommonKit::logWarning(
                QStringLiteral("Audio metadata recovery skipped because the recording directory is "
                               "unavailable; will retry later"),
                historyAudioRecoveryServiceLog);
            return;
        }
        AppConfig::sharedDefaults()->set(true, completionKey);
        CommonKit::logInfo(
            QStringLiteral(
                "Audio metadata recovery complete: recovered=%1, tightTime=%2, exactSize=%3, timeOnly=%4, "
                "skipped=%5, targets=%6, blockers=%7, referencedFiles=%8, candidates=%9, "
                "unreadableReferences=%10, unreadableCandidates=%11, missingDirectory=false")
                .arg(summary.recovered)
                .arg(summary.tightTime)
                .arg(summary.exactSize)
                .arg(summary.timeOnly)
                .arg(summary.skipped)
                .arg(summary.targets)
                .arg(summary.blockers)
                .arg(summary.referencedFiles)
                .arg(summary.candidates)
                .arg(summary.unreadableReferences)
                .arg(summary.unreadableCandidates),
            historyAudioRecoveryServiceLog);
    } catch (const std::exception& error) {
        CommonKit::logWarning(QStringLiteral("Audio metadata recovery failed and will retry later: ") +
                                  sanitizedErrorDescription(error),
                              historyAudioRecoveryServiceLog);
    }
}

void scheduleRunOnce(std::shared_ptr<ModelContainer> container, const QString& personalStorePath) {
    if (hasCompletedRecovery())
        return;
    if (container->isStoredInMemoryOnly()) {
        CommonKit::logInfo(QStringLiteral("Audio metadata recovery skipped for in-memory store"),
                           historyAudioRecoveryServiceLog);
        return;
    }
    QObject* context = QCoreApplication::instance();
    if (!context)
        return;
    CommonKit::launch(context, [container, personalStorePath](CommonKit::CancellationToken) -> QCoro::Task<> {
        const std::optional<QString> folder =
            co_await TessimarCore::RecordingHistoryManager::shared().preparedHistoryDirectory();
        if (!folder)
            co_return;
        co_await CommonKit::onWorkerThread(*QThreadPool::globalInstance(),
                                           [container, personalStorePath, folder] {
                                               ModelContext runContext(container);
                                               runOnce(runContext, personalStorePath, folder);
                                           });
    });
}

} // namespace OrvoKeyboard::HistoryAudioRecoveryService
