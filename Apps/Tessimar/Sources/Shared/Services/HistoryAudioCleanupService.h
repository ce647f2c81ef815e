#pragma once

#include <TessimarCore/Services/Transcription/TranscriptionAudioAttachment.h>

#include <QHash>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace TessimarCore {
class RecordingHistoryManager;
}

namespace OrvoKeyboard {

class ModelContext;
struct TranscriptionRecord;

// The recordings kept with history records. Records name their recording by its decrypted file name and
// several may name one file: a file goes only when no record outside the operation still names it, so a
// file named by a failed or cancelled record is never deleted here. Every operation runs on the caller's
// thread with the caller's context; files are deleted before the context is saved.
class HistoryAudioCleanupService {
public:
    using Records = std::vector<std::shared_ptr<TranscriptionRecord>>;
    // File name (never empty) to the records that name it.
    using ReferenceMap = QHash<QString, Records>;
    // File name to the number of records that still name it.
    using ReferenceCounts = QHash<QString, qint64>;

    struct AudioStats {
        // Successful records with a recording: what a clean-up would clear.
        qint64 records = 0;
        // Bytes a clean-up would free: per file deleted, the largest size a successful record gives.
        qint64 bytes = 0;
    };

    struct CleanupSummary {
        qint64 clearedRecords = 0;
        // Left unchanged because their file could not be deleted.
        qint64 failedRecords = 0;
        qint64 freedBytes = 0;
    };

    // Every record with a stored file name, whatever its status, grouped by decrypted name; records that
    // name no file (blank or undecryptable) are left out. Throws the fetch's error.
    static ReferenceMap audioReferenceCounts(ModelContext& context);
    static ReferenceCounts countsOf(const ReferenceMap& references);
    // Read-only. Throws the fetches' errors.
    static AudioStats successfulAudioStats(ModelContext& context);
    // Deletes the recordings of successful records and clears their audio fields, then saves when it
    // cleared any. Throws fetch and save errors (files deleted so far stay deleted).
    static CleanupSummary clearSuccessfulRecordings(ModelContext& context);
    static CleanupSummary clearSuccessfulRecordings(ModelContext& context,
                                                    const TessimarCore::RecordingHistoryManager& recordings);
    // Clears one record's audio fields, deleting its file when no other record names it any more; the
    // counts are updated in place. False when the file could not be deleted (the record is left as it
    // was). Does not save.
    static bool clearAudioAttachment(TranscriptionRecord& record, ReferenceCounts& remainingReferenceCounts);
    static bool clearAudioAttachment(TranscriptionRecord& record, ReferenceCounts& remainingReferenceCounts,
                                     const TessimarCore::RecordingHistoryManager& recordings);
    // The record's decrypted file name; nothing when it names no file.
    static std::optional<QString> fileNameOf(const TranscriptionRecord& record);

    // Attaches a recording that finished after its record was saved: the encrypted file name, the size and
    // the encrypted normalised type, then saves the context. False when the record is gone (with a
    // warning) or already has a recording, which is never replaced. A record another context saved since
    // it was read is read and checked again (ConflictRetry). Throws the fetch's, the encryption's or the
    // save's error; nothing is saved then.
    static bool attachAudio(const TessimarCore::TranscriptionAudioAttachment& attachment,
                            const QUuid& recordID, ModelContext& context);

    // The type to store for a recording: "audio/ogg" gives "ogg", a bare extension stays as it is (letter
    // case kept), none gives the default recording extension.
    static QString normalizedAudioFileType(const std::optional<QString>& type);
};

} // namespace OrvoKeyboard
