#pragma once

#include <TessimarCore/Services/History/AudioFileInfo.h>
#include <TessimarCore/Services/History/RecordingFileWriter.h>
#include <TessimarCore/Services/History/RecordingHistoryEntry.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace CommonKit {
template <typename T>
class Completion;
}

namespace TessimarCore {

// Keeps the audio file of each dictation in the per-user recordings folder both programs share: names
// and saves files (through the writer, off the main thread), reads, locates and deletes them, resolves
// their durations, and copies once the recordings an older version kept in the legacy folder. Folders
// are owner-only (0700) and files 0600. History records store only the file name; every lookup goes
// through here. Async operations and the construction of `shared()` belong to the main thread.
class RecordingHistoryManager {
public:
    // Takes the prepared folder and copies legacy recordings into it; true when done or nothing to do.
    // Runs on a worker thread.
    using Migration = std::function<bool(const QString& preparedFolder)>;

    // The "already migrated" mark in the program's own settings.
    struct MigrationFlag {
        std::function<bool()> isSet;
        std::function<void()> set;

        static MigrationFlag standardSettings();
    };

    static constexpr qint64 maximumDurationMS = 599000;
    static const QString defaultAudioExtension; // "ogg"

    static RecordingHistoryManager& shared();

    // `legacyDirectory` is where reads and deletes also look; by default the resolved legacy folder.
    RecordingHistoryManager(QStringList directoryCandidates, RecordingFileWriter::Operations operations,
                            Migration migration = {},
                            std::optional<QString> legacyDirectory = legacyRecordingDirectory());
    RecordingHistoryManager(const RecordingHistoryManager&) = delete;
    RecordingHistoryManager& operator=(const RecordingHistoryManager&) = delete;
    ~RecordingHistoryManager();

    // The data folder, base identifier, "RecordingHistory"; nothing without a data folder or identifier.
    static std::optional<QString> modernRecordingDirectory();
    // The data folder, "OrvoKeyboard/RecordingHistory".
    static std::optional<QString> legacyRecordingDirectory();
    // The program's identifier without ".menubar" and ".keyboard", so both programs share one folder.
    static QString baseIdentifier(const QString& bundleIdentifier);

    // "yyyy-MM-dd_HH-mm-ss_" + eight random hex digits + "." + extension, local time.
    static QString makeAudioFilename(const QString& fileExtension);
    // A WAV's, an MPEG-4 (M4A) or an Ogg/Opus file's duration in milliseconds; nothing when unreadable or
    // not positive.
    static std::optional<qint64> readAudioDurationMS(const QString& path);
    // The same for the bytes of such a file.
    static std::optional<qint64> audioDurationMS(const QByteArray& bytes);
    static qint64 resolvedDurationMS(qint64 providedDurationMS, std::optional<qint64> measuredDurationMS,
                                     const QString& fileExtension);
    // Measure when no positive duration was given or the file is not Ogg.
    static bool shouldProbeDuration(qint64 providedDurationMS, const QString& fileExtension);
    static std::vector<RecordingHistoryEntry> loadLegacyEntries(const QString& folder);
    static bool migrateLegacyRecordings(const QString& legacyFolder, const QString& targetFolder,
                                        const MigrationFlag& flag);

    // Saves on the writer's queue; nothing when no folder could be prepared or the write failed.
    QCoro::Task<std::optional<AudioFileInfo>>
    saveAudioFileInBackground(QByteArray audioData, qint64 durationMS, QString fileExtension);
    // Saves on the calling thread into the current folder, without preparing it.
    std::optional<AudioFileInfo> saveAudioFile(const QByteArray& audioData, qint64 durationMS,
                                               const QString& fileExtension,
                                               const std::optional<QString>& outputMode = std::nullopt);
    // The recordings folder once it is writable and the legacy copy has succeeded (or had nothing to do).
    QCoro::Task<std::optional<QString>> preparedHistoryDirectory();

    std::optional<QByteArray> getAudioData(const QString& filename) const;
    std::optional<QString> audioFileURL(const QString& filename) const;
    // Removes every copy of the recording, the legacy one included; true when none is left.
    bool deleteAudioFile(const QString& filename) const;
    // Shows the recordings folder in the desktop's file manager.
    void openInFileManager() const;

    std::optional<QString> historyDirectory() const;
    bool isEnabled() const { return m_isEnabled; }

private:
    struct MigrationRun {
        QUuid id;
        std::shared_ptr<CommonKit::Completion<bool>> completion;
    };

    void rememberPreparedDirectory(const QString& folder);
    std::optional<QString> pathIn(const std::optional<QString>& folder, const QString& filename) const;

    mutable std::mutex m_directoryLock;
    std::optional<QString> m_historyDirectory;
    std::unique_ptr<RecordingFileWriter> m_writer;
    RecordingFileWriter::Operations m_operations;
    Migration m_migration;
    std::optional<MigrationRun> m_migrationTask;
    std::optional<QString> m_legacyDirectory;
    bool m_isEnabled = false;
    // Coroutines check it after every await, so a manager destroyed meanwhile is never touched.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace TessimarCore
