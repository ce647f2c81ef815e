#pragma once

#include <Shared/Services/RecordingFileMatcher.h>

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class ModelContainer;
class ModelContext;

// The one-time recovery that gives successful records without a recording back the recording that still
// lies in the recordings folder: it pairs them by time (and size) with files no record names, attaches
// them, and marks itself complete in the shared defaults. Either program may run it; a non-blocking
// advisory lock beside the personal store keeps two runs apart, and the flag is read again under it.
namespace HistoryAudioRecoveryService {

inline const QString completionKey = QStringLiteral("history.audioMetadataRecovery.v1.completed");
inline const QString lockFileName = QStringLiteral(".history-audio-metadata-recovery.lock");
// Attachments are saved in batches of this many.
constexpr qint64 saveBatchSize = 100;

struct RecoverySummary {
    qint64 targets = 0;
    qint64 blockers = 0;
    qint64 recovered = 0;
    qint64 tightTime = 0;
    qint64 exactSize = 0;
    qint64 timeOnly = 0;
    qint64 skipped = 0;
    qint64 referencedFiles = 0;
    qint64 candidates = 0;
    qint64 unreadableReferences = 0;
    qint64 unreadableCandidates = 0;
    bool missingDirectory = false;
};

bool hasCompletedRecovery();
// Returns at once. Unless complete or in memory only, prepares the recordings folder on the main thread
// and runs once on the thread pool with a context of its own.
void scheduleRunOnce(std::shared_ptr<ModelContainer> container, const QString& personalStorePath);
// One run on the calling thread; every outcome is logged, nothing is thrown.
void runOnce(ModelContext& context, const QString& personalStorePath,
             const std::optional<QString>& recordingDirectory);
// Reads through `context` and writes through `attachmentContext`; `beforeAttaching` runs once between the
// folder scan and the first attachment (the store or the folder may change there). Throws fetch,
// listing, encryption and save errors.
RecoverySummary recoverMissingSuccessfulAudioMetadata(ModelContext& context,
                                                      const std::optional<QString>& recordingDirectory,
                                                      ModelContext& attachmentContext,
                                                      const std::function<void()>& beforeAttaching = {});
// The local time a recording's name carries ("2025-01-02_03-04-05_ABCDEF12.ogg"); nothing for other names.
std::optional<QDateTime> timestamp(const QString& audioFilename);
// An error's domain and code ("ModelStoreError#3"): no message text and no paths.
QString sanitizedErrorDescription(const std::exception& error);

} // namespace HistoryAudioRecoveryService

} // namespace OrvoKeyboard
