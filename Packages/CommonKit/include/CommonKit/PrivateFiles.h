#pragma once

#include <QString>

namespace CommonKit {

// Owner-only files and folders, and the backup-exclusion mark, for everything the programs keep on disk.
namespace PrivateFiles {

// Creates the folder and any missing parents; the folder itself ends with mode 0700.
bool ensurePrivateDirectory(const QString& path);
// The same, telling why it failed: the errno of the step that failed, 0 when the folder is ready (ENOTDIR
// when a file stands at the folder's place or at a parent's).
int makePrivateDirectory(const QString& path);

// Sets mode 0600 on a file (0700 on a folder).
bool restrictToOwner(const QString& path);

// Takes the group's and others' permissions from the folder and from every folder and regular file below
// it that is the user's own (0644 becomes 0600, 0755 becomes 0700; the user's own permissions stay), for
// what earlier builds made wider. A symbolic link is never followed, the folder's own included, and what
// another user owns, or is neither a folder nor a regular file, is left as it is. Goes at most 16 folders
// deep. Blocks on the disk: not for the main thread.
void restrictTreeToOwner(const QString& folder);

// Creates an empty file with mode 0600 when there is none; true when the file exists afterwards.
bool createPrivateFile(const QString& path);

// Marks a file or folder as excluded from backups with the freedesktop extended attribute
// "user.xdg.robots.backup" = "false". A file system without user attributes has nothing to mark.
bool excludeFromBackup(const QString& path);

// A private scratch folder (0700) for temporary copies, below the user's runtime or cache folder and
// never directly in the shared temporary folder.
QString privateTemporaryDirectory();

} // namespace PrivateFiles
} // namespace CommonKit
