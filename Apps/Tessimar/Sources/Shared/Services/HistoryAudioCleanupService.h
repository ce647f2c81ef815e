#pragma once

#include <TessimarCore/Services/Transcription/TranscriptionAudioAttachment.h>

#include <QString>
#include <QUuid>

#include <optional>

namespace OrvoKeyboard {

class ModelContext;

// The recordings kept with history records.
class HistoryAudioCleanupService {
public:
    // Attaches a recording that finished after its record was saved: the encrypted file name, the size and
    // the encrypted normalised type, then saves the context. False when the record is gone (with a
    // warning) or already has a recording, which is never replaced. Throws the fetch's, the encryption's
    // or the save's error; nothing is saved then.
    static bool attachAudio(const TessimarCore::TranscriptionAudioAttachment& attachment,
                            const QUuid& recordID, ModelContext& context);

    // The type to store for a recording: "audio/ogg" gives "ogg", a bare extension stays as it is (letter
    // case kept), none gives the default recording extension.
    static QString normalizedAudioFileType(const std::optional<QString>& type);
};

} // namespace OrvoKeyboard
