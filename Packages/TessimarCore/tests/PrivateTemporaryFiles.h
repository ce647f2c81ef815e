#pragma once

#include <QString>
#include <QStringList>

// The files of the private temporary folder, for a test program that has a runtime folder of its own
// (TestSupport::useRuntimeFolderOfThisProgram), so that they are this program's alone.
namespace PrivateTemporaryFiles {

// The names in the folder that match `pattern`.
QStringList matching(const QString& pattern);
// The names matching `pattern` that were not among `before`.
QStringList addedSince(const QStringList& before, const QString& pattern);

} // namespace PrivateTemporaryFiles
