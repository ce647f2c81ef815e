#pragma once

#include <Shared/Database/PersonalStoreSnapshot.h>

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// A backup of the personal store that may be restored.
struct PersonalBackupCandidate {
    // The main file to restore from.
    QString basePath;
    // The backup's file name without a sidecar suffix.
    QString sortKey;
    PersonalStoreSnapshot snapshot;
    // A temporary folder to delete once the candidate is no longer needed.
    std::optional<QString> cleanupDirectory;
};

// What asked for a restore: an empty or missing store found before the open, or a corrupt one found
// after a failed open.
enum class PersonalRestoreTrigger { emptyOrMissingLive, corruptLive };

enum class PersonalBackupRestoreResult { restored, notAttempted, failed };

} // namespace OrvoKeyboard
