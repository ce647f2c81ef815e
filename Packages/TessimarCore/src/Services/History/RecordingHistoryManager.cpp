#include "../Audio/AacMp4Decoder.h"
#include "../Audio/Mp4AudioError.h"

#include <CommonKit/BundleInfo.h>
#include <CommonKit/Completion.h>
#include <CommonKit/FileLock.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/PrivateFiles.h>
#include <CommonKit/UuidText.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Services/Audio/RecordingStopDiagnostics.h>
#include <TessimarCore/Services/History/RecordingFileError.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QCoroFuture>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <cstring>
#include <ogg/ogg.h>

namespace TessimarCore {

using CommonKit::logError;
using CommonKit::logInfo;
using CommonKit::logWarning;

namespace {

const CommonKit::LogCategory& recordingHistoryManagerLog() {
    static const CommonKit::LogCategory value{QStringLiteral("RecordingHistory")};
    return value;
}

// Deletes and the legacy copy never interleave, so a deleted recording is not copied back to life: the
// mutex orders this process's threads, a lock file in the shared folder orders the two programs.
std::mutex& fileMutationLock() {
    static std::mutex lock;
    return lock;
}

struct FileMutationGuard {
    std::unique_lock<std::mutex> local;
    std::optional<CommonKit::FileLock> crossProcess;
};

FileMutationGuard lockFileMutations(const std::optional<QString>& sharedFolder) {
    FileMutationGuard guard{std::unique_lock(fileMutationLock()), std::nullopt};
    if (!sharedFolder)
        return guard;
    try {
        guard.crossProcess =
            CommonKit::FileLock::acquire(*sharedFolder + QStringLiteral("/.recordings.lock"));
    } catch (const CommonKit::FileLockError&) {
        // A folder that cannot hold the lock file cannot take the copy either; the delete goes ahead.
        logWarning(QStringLiteral("Recording file lock unavailable"), recordingHistoryManagerLog());
    }
    return guard;
}

// A name that stays inside its folder: one path component, not "." or "..".
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString applicationDataDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

quint32 le32(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::optional<double> waveSeconds(const QByteArray& bytes) {
    std::optional<quint32> byteRate;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = le32(bytes, at + 4);
        if (id == "fmt " && size >= 16 && at + 8 + 12 <= bytes.size())
            byteRate = le32(bytes, at + 8 + 8);
        if (id == "data") {
            if (!byteRate || *byteRate == 0)
                return std::nullopt;
            // A header written before the data was complete may overstate it; count what is there.
            const qint64 available = std::min<qint64>(size, bytes.size() - (at + 8));
            return static_cast<double>(available) / *byteRate;
        }
        at += 8 + static_cast<qsizetype>(size) + (size & 1);
    }
    return std::nullopt;
}

// The last granule position minus the OpusHead pre-skip, at 48 kHz; reads pages only, decodes nothing.
std::optional<double> opusSeconds(const QByteArray& bytes) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    std::optional<int> preSkip;
    ogg_int64_t lastGranule = -1;
    ogg_page page;
    int result;
    while ((result = ogg_sync_pageout(&sync, &page)) != 0) {
        if (result < 0)
            continue;
        if (!preSkip && ogg_page_bos(&page) && page.body_len >= 19 &&
            std::memcmp(page.body, "OpusHead", 8) == 0)
            preSkip = page.body[10] | (page.body[11] << 8);
        if (ogg_page_granulepos(&page) >= 0)
            lastGranule = ogg_page_granulepos(&page);
    }
    ogg_sync_clear(&sync);
    if (!preSkip || lastGranule < *preSkip)
        return std::nullopt;
    return static_cast<double>(lastGranule - *preSkip) / 48000.0;
}

// The audio track's playing time as the MPEG-4 file states it (its edit list applied); decodes nothing.
std::optional<double> mp4Seconds(const QByteArray& bytes) {
    try {
        return AacMp4Decoder(bytes).durationSeconds();
    } catch (const Mp4AudioError&) {
        return std::nullopt;
    }
}

QString normalizedExtension(const QString& fileExtension) {
    return fileExtension.trimmed().toLower();
}

} // namespace

const QString RecordingHistoryManager::defaultAudioExtension = QStringLiteral("ogg");

RecordingHistoryManager::MigrationFlag RecordingHistoryManager::MigrationFlag::standardSettings() {
    // The program's own suite, so each program records its own completed copy.
    static const QString key = QStringLiteral("recordingsMigratedToStorageBundleId");
    return MigrationFlag{
        [] { return CommonSettings::UserDefaults::standard().boolValue(key); },
        [] { CommonSettings::UserDefaults::standard().set(true, key); },
    };
}

RecordingHistoryManager& RecordingHistoryManager::shared() {
    static RecordingHistoryManager* instance = [] {
        const std::optional<QString> modern = modernRecordingDirectory();
        const std::optional<QString> legacy = legacyRecordingDirectory();
        QStringList candidates;
        if (modern)
            candidates << *modern;
        if (legacy)
            candidates << *legacy;
        Migration migration = [modern, legacy](const QString& folder) {
            if (!modern || folder != *modern || !legacy)
                return true;
            return migrateLegacyRecordings(*legacy, folder, MigrationFlag::standardSettings());
        };
        return new RecordingHistoryManager(candidates, RecordingFileWriter::Operations::live(), migration,
                                           legacy);
    }();
    return *instance;
}

RecordingHistoryManager::RecordingHistoryManager(QStringList directoryCandidates,
                                                 RecordingFileWriter::Operations operations,
                                                 Migration migration, std::optional<QString> legacyDirectory)
    : m_operations(operations)
    , m_migration(std::move(migration))
    , m_legacyDirectory(std::move(legacyDirectory))
    , m_isEnabled(!directoryCandidates.isEmpty()) {
    if (!directoryCandidates.isEmpty())
        m_historyDirectory = directoryCandidates.first();
    m_writer = std::make_unique<RecordingFileWriter>(std::move(directoryCandidates), std::move(operations));
}

RecordingHistoryManager::~RecordingHistoryManager() = default;

QString RecordingHistoryManager::baseIdentifier(const QString& bundleIdentifier) {
    QString base = bundleIdentifier;
    base.remove(QStringLiteral(".menubar"));
    base.remove(QStringLiteral(".keyboard"));
    return base;
}

std::optional<QString> RecordingHistoryManager::modernRecordingDirectory() {
    const QString data = applicationDataDirectory();
    const std::optional<QString>& identifier = CommonKit::BundleInfo::main().identifier;
    if (data.isEmpty() || !identifier || identifier->isEmpty())
        return std::nullopt;
    return data + QLatin1Char('/') + baseIdentifier(*identifier) + QStringLiteral("/RecordingHistory");
}

std::optional<QString> RecordingHistoryManager::legacyRecordingDirectory() {
    const QString data = applicationDataDirectory();
    if (data.isEmpty())
        return std::nullopt;
    return data + QStringLiteral("/OrvoKeyboard/RecordingHistory");
}

QString RecordingHistoryManager::makeAudioFilename(const QString& fileExtension) {
    const QString date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QString unique = CommonKit::uuidText(QUuid::createUuid()).left(8);
    return date + QLatin1Char('_') + unique + QLatin1Char('.') + fileExtension;
}

std::optional<qint64> RecordingHistoryManager::readAudioDurationMS(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return audioDurationMS(file.readAll());
}

std::optional<qint64> RecordingHistoryManager::audioDurationMS(const QByteArray& bytes) {
    std::optional<double> seconds;
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE")
        seconds = waveSeconds(bytes);
    else if (bytes.startsWith("OggS"))
        seconds = opusSeconds(bytes);
    else if (AacMp4Decoder::looksLikeMp4(bytes))
        seconds = mp4Seconds(bytes);
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0)
        return std::nullopt;
    const double milliseconds = *seconds * 1000.0;
    // Less than half a millisecond rounds to no duration at all.
    if (milliseconds < 0.5 || milliseconds >= 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(std::llround(milliseconds));
}

qint64 RecordingHistoryManager::resolvedDurationMS(qint64 providedDurationMS,
                                                   std::optional<qint64> measuredDurationMS,
                                                   const QString& fileExtension) {
    const bool usableMeasurement = measuredDurationMS && *measuredDurationMS >= 1;
    qint64 result = providedDurationMS;
    if (providedDurationMS > 0) {
        if (normalizedExtension(fileExtension) != QLatin1String("ogg") && usableMeasurement)
            result = *measuredDurationMS;
    } else if (usableMeasurement) {
        result = *measuredDurationMS;
    }
    return std::clamp<qint64>(result, 0, maximumDurationMS);
}

bool RecordingHistoryManager::shouldProbeDuration(qint64 providedDurationMS, const QString& fileExtension) {
    return providedDurationMS < 1 || normalizedExtension(fileExtension) != QLatin1String("ogg");
}

std::vector<RecordingHistoryEntry> RecordingHistoryManager::loadLegacyEntries(const QString& folder) {
    const QString path = folder + QStringLiteral("/history.json");
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        logError(QStringLiteral("Failed to load legacy entries: ") + file.errorString(),
                 recordingHistoryManagerLog());
        return {};
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        logError(QStringLiteral("Failed to load legacy entries: ") +
                     (parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                   : QStringLiteral("not an array")),
                 recordingHistoryManagerLog());
        return {};
    }
    std::vector<RecordingHistoryEntry> entries;
    for (const QJsonValue& value : document.array()) {
        std::optional<RecordingHistoryEntry> entry = RecordingHistoryEntry::fromJson(value.toObject());
        if (!value.isObject() || !entry) {
            logError(QStringLiteral("Failed to load legacy entries: an entry is malformed"),
                     recordingHistoryManagerLog());
            return {};
        }
        entries.push_back(std::move(*entry));
    }
    logInfo(QStringLiteral("Loaded %1 legacy entries from %2").arg(entries.size()).arg(path),
            recordingHistoryManagerLog());
    return entries;
}

bool RecordingHistoryManager::migrateLegacyRecordings(const QString& legacyFolder,
                                                      const QString& targetFolder,
                                                      const MigrationFlag& flag) {
    if (flag.isSet())
        return true;
    const QDir legacy(legacyFolder);
    if (!legacy.exists())
        return true;
    if (!QFileInfo(legacyFolder).isReadable()) {
        logWarning(QStringLiteral("Cannot list legacy recordings, will retry next launch"),
                   recordingHistoryManagerLog());
        return false;
    }
    QStringList files;
    for (const QFileInfo& entry : legacy.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString suffix = entry.suffix();
        if (suffix == QLatin1String("ogg") || suffix == QLatin1String("m4a") ||
            suffix == QLatin1String("wav"))
            files << entry.fileName();
    }
    if (files.isEmpty()) {
        flag.set();
        logInfo(QStringLiteral("No legacy recordings to migrate"), recordingHistoryManagerLog());
        return true;
    }
    logInfo(QStringLiteral("Migrating %1 recordings from legacy path to modern path").arg(files.size()),
            recordingHistoryManagerLog());
    int migrated = 0;
    bool anyFailed = false;
    for (const QString& name : files) {
        const QString source = legacyFolder + QLatin1Char('/') + name;
        const QString destination = targetFolder + QLatin1Char('/') + name;
        const FileMutationGuard guard = lockFileMutations(targetFolder);
        // Already there, or deleted by the user meanwhile: either way nothing is left to copy.
        if (QFileInfo::exists(destination) || !QFileInfo::exists(source)) {
            ++migrated;
            continue;
        }
        if (QFile::copy(source, destination) && CommonKit::PrivateFiles::restrictToOwner(destination)) {
            ++migrated;
        } else {
            QFile::remove(destination);
            anyFailed = true;
            logError(QStringLiteral("Failed to migrate a legacy recording"), recordingHistoryManagerLog());
        }
    }
    if (anyFailed) {
        logError(QStringLiteral("Migration incomplete: %1/%2 succeeded, will retry next launch")
                     .arg(migrated)
                     .arg(files.size()),
                 recordingHistoryManagerLog());
        return false;
    }
    flag.set();
    logInfo(QStringLiteral("Successfully migrated all %1 recordings").arg(files.size()),
            recordingHistoryManagerLog());
    return true;
}

QCoro::Task<std::optional<AudioFileInfo>>
RecordingHistoryManager::saveAudioFileInBackground(QByteArray audioData, qint64 durationMS,
                                                   QString fileExtension) {
    const auto hook = RecordingStopDiagnostics::onEvent();
    const quint64 start = hook ? RecordingStopDiagnostics::uptimeNanoseconds() : 0;
    if (hook)
        (*hook)({RecordingStopDiagnostics::Phase::historyPersistence,
                 RecordingStopDiagnostics::Boundary::begin,
                 {}});

    std::optional<AudioFileInfo> file;
    if (isPlainFileName(makeAudioFilename(fileExtension))) {
        const std::weak_ptr<bool> alive = m_alive;
        const RecordingFileWriter::Result result =
            co_await m_writer->save(std::move(audioData), durationMS, std::move(fileExtension));
        if (alive.expired())
            co_return result.file;
        if (result.directory)
            rememberPreparedDirectory(*result.directory);
        file = result.file;
    }
    if (!file)
        logWarning(QStringLiteral("Recording file persistence failed"), recordingHistoryManagerLog());
    if (hook)
        (*hook)({RecordingStopDiagnostics::Phase::historyPersistence, RecordingStopDiagnostics::Boundary::end,
                 static_cast<double>(RecordingStopDiagnostics::uptimeNanoseconds() - start) / 1000000.0});
    co_return file;
}

std::optional<AudioFileInfo> RecordingHistoryManager::saveAudioFile(const QByteArray& audioData,
                                                                    qint64 durationMS,
                                                                    const QString& fileExtension,
                                                                    const std::optional<QString>&) {
    const std::optional<QString> directory = historyDirectory();
    if (!m_isEnabled || !directory)
        return std::nullopt;
    const QString filename = makeAudioFilename(fileExtension);
    if (!isPlainFileName(filename)) {
        logError(QStringLiteral("Failed to save recording: the file extension is not a plain name"),
                 recordingHistoryManagerLog());
        return std::nullopt;
    }
    const QString path = *directory + QLatin1Char('/') + filename;
    try {
        RecordingStopDiagnostics::measure(RecordingStopDiagnostics::Phase::historyWrite,
                                          [&] { m_operations.write(audioData, path); });
    } catch (const std::exception& error) {
        logError(QStringLiteral("Failed to save recording: ") + CommonKit::describeError(error),
                 recordingHistoryManagerLog());
        return std::nullopt;
    }
    logInfo(QStringLiteral("Saved recording: %1 (%2 bytes)").arg(filename).arg(audioData.size()),
            recordingHistoryManagerLog());

    std::optional<qint64> measured;
    if (shouldProbeDuration(durationMS, fileExtension))
        measured = RecordingStopDiagnostics::measure(RecordingStopDiagnostics::Phase::historyProbe,
                                                     [&] { return m_operations.probeDuration(path); });
    const qint64 resolved = resolvedDurationMS(durationMS, measured, fileExtension);

    qint64 actual = durationMS;
    if (measured && *measured > 0) {
        const qint64 provided = std::clamp<qint64>(durationMS, 0, maximumDurationMS);
        if (std::llabs(std::min(*measured, maximumDurationMS) - provided) > 2000)
            logWarning(QStringLiteral("Duration corrected from %1ms to %2ms for %3")
                           .arg(durationMS)
                           .arg(*measured)
                           .arg(filename),
                       recordingHistoryManagerLog());
        actual = *measured;
    }
    if (actual > maximumDurationMS)
        logWarning(
            QStringLiteral(
                "Duration metadata capped at %1ms for %2 (actual %3ms \u2014 file content is complete)")
                .arg(maximumDurationMS)
                .arg(filename)
                .arg(actual),
            recordingHistoryManagerLog());
    return AudioFileInfo{filename, resolved, audioData.size()};
}

void RecordingHistoryManager::rememberPreparedDirectory(const QString& folder) {
    {
        const std::lock_guard lock(m_directoryLock);
        m_historyDirectory = folder;
    }
    if (m_migrationTask || !m_migration)
        return;
    auto completion = std::make_shared<CommonKit::Completion<bool>>();
    m_migrationTask = MigrationRun{QUuid::createUuid(), completion};
    QFuture<bool> work = QtConcurrent::run(QThreadPool::globalInstance(), m_migration, folder);
    // Runs detached; it holds only the completion, so it outlives this manager safely.
    [](QFuture<bool> future, std::shared_ptr<CommonKit::Completion<bool>> done) -> QCoro::Task<> {
        const bool succeeded = co_await future;
        done->resolve(succeeded);
    }(work, completion);
}

QCoro::Task<std::optional<QString>> RecordingHistoryManager::preparedHistoryDirectory() {
    const std::weak_ptr<bool> alive = m_alive;
    const std::optional<QString> folder = co_await m_writer->prepareDirectory();
    if (alive.expired() || !folder)
        co_return std::nullopt;
    rememberPreparedDirectory(*folder);
    if (!m_migrationTask)
        co_return folder;
    const MigrationRun run = *m_migrationTask;
    const bool succeeded = co_await CommonKit::awaitCompletion(run.completion);
    if (alive.expired())
        co_return std::nullopt;
    if (succeeded)
        co_return folder;
    if (m_migrationTask && m_migrationTask->id == run.id)
        m_migrationTask.reset();
    co_return std::nullopt;
}

std::optional<QString> RecordingHistoryManager::pathIn(const std::optional<QString>& folder,
                                                       const QString& filename) const {
    if (!folder)
        return std::nullopt;
    const QString path = *folder + QLatin1Char('/') + filename;
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

std::optional<QByteArray> RecordingHistoryManager::getAudioData(const QString& filename) const {
    if (!m_isEnabled || !isPlainFileName(filename))
        return std::nullopt;
    if (const auto path = pathIn(historyDirectory(), filename)) {
        QFile file(*path);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
        logError(QStringLiteral("Failed to read recording from modern path: ") + file.errorString(),
                 recordingHistoryManagerLog());
    }
    if (const auto path = pathIn(m_legacyDirectory, filename)) {
        logInfo(QStringLiteral("Reading %1 from legacy path (migration pending or incomplete)").arg(filename),
                recordingHistoryManagerLog());
        QFile file(*path);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
        logError(QStringLiteral("Failed to read recording from legacy path: ") + file.errorString(),
                 recordingHistoryManagerLog());
    }
    logWarning(QStringLiteral("Recording file not found: ") + filename, recordingHistoryManagerLog());
    return std::nullopt;
}

std::optional<QString> RecordingHistoryManager::audioFileURL(const QString& filename) const {
    if (!m_isEnabled || !isPlainFileName(filename))
        return std::nullopt;
    if (auto path = pathIn(historyDirectory(), filename))
        return path;
    return pathIn(m_legacyDirectory, filename);
}

bool RecordingHistoryManager::deleteAudioFile(const QString& filename) const {
    if (!isPlainFileName(filename)) {
        logError(QStringLiteral("Failed to delete recording: the file name is not a plain name"),
                 recordingHistoryManagerLog());
        return false;
    }
    const FileMutationGuard guard = lockFileMutations(historyDirectory());
    bool removedAny = false;
    bool allGone = true;
    for (const std::optional<QString>& folder : {historyDirectory(), m_legacyDirectory}) {
        if (!folder)
            continue;
        // Whatever stands under the name must go, not only a regular file: a folder left there is not
        // "gone", and a record must not lose its name while it stands.
        const QString path = *folder + QLatin1Char('/') + filename;
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        QFile file(path);
        if (file.remove()) {
            removedAny = true;
        } else {
            logError(QStringLiteral("Failed to delete recording %1: %2").arg(filename, file.errorString()),
                     recordingHistoryManagerLog());
            allGone = false;
        }
    }
    if (removedAny && allGone)
        logInfo(QStringLiteral("Deleted recording: ") + filename, recordingHistoryManagerLog());
    return allGone;
}

void RecordingHistoryManager::openInFileManager() const {
    if (const auto directory = historyDirectory())
        QDesktopServices::openUrl(QUrl::fromLocalFile(*directory));
}

std::optional<QString> RecordingHistoryManager::historyDirectory() const {
    const std::lock_guard lock(m_directoryLock);
    return m_historyDirectory;
}

} // namespace TessimarCore
