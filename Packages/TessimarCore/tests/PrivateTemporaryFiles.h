#pragma once

#include <QString>
#include <QStringList>

// The private temporary folder is one folder for every test program of a run, so a test tells the files
// it left behind from another program's by waiting for the others' to go: another program's scratch and
// decoded files last only while its operation runs.
namespace PrivateTemporaryFiles {

// The names in the folder that match `pattern`.
QStringList matching(const QString& pattern);
// The names matching `pattern` that were not among `before`.
QStringList addedSince(const QStringList& before, const QString& pattern);

} // namespace PrivateTemporaryFiles
