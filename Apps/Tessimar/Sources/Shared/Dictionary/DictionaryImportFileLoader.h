#pragma once

#include <Shared/Dictionary/DictionaryImportLoadedFile.h>

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace OrvoKeyboard {

// Reads the one file a user picked for a term import. No state.
namespace DictionaryImportFileLoader {

// The largest file read, in bytes.
inline constexpr qint64 maximumFileSize = 1'000'000;

// The file picker's name filters, in this order: plain text (the desktop's text/plain patterns), "*.txt",
// "*.csv".
QStringList nameFilters();

// Checks the size before reading anything (a larger file, or one that grew past the limit while it was
// read, fails with tooLarge), reads the file and decodes it as strict UTF-8 (unreadable on any invalid or
// truncated sequence; no other encoding is tried). Runs on the thread pool and resumes on the caller's
// thread. Throws DictionaryImportFileError (readFailed for what the file system refuses).
QCoro::Task<DictionaryImportLoadedFile> loadImportFile(QString path);

// The same work on the calling thread.
DictionaryImportLoadedFile loadImportFileNow(const QString& path);

} // namespace DictionaryImportFileLoader
} // namespace OrvoKeyboard
