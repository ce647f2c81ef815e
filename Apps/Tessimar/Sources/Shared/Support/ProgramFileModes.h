#pragma once

#include <QStringList>

// The modes of the program's own files. New files and folders are the user's alone (0600 and 0700); an
// install made before that keeps 0644 files in 0755 folders, which name the programs the user dictates
// into. Both programs take the group's and others' permissions from them once, at start-up.
namespace OrvoKeyboard::ProgramFileModes {

// The folders that are this program's own: the settings suites, the store's data folder (the store,
// recordings, recovery journals) and the program's own data folder (crash reports, analytics).
QStringList ownFolders();

// Makes the program's own data folder the user's alone when it is missing, so that nothing makes it with
// the usual mode first; then restricts every folder of ownFolders() to the owner (PrivateFiles) on the
// blocking-work pool, which the end of the program waits for. Main thread, at start-up.
void restrictAtStartup();

// The restriction itself, on the calling thread.
void restrictOwnFolders();

} // namespace OrvoKeyboard::ProgramFileModes
