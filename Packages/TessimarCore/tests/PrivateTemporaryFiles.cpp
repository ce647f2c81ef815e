#include "PrivateTemporaryFiles.h"

#include <CommonKit/PrivateFiles.h>

#include <QDir>

namespace PrivateTemporaryFiles {

QStringList matching(const QString& pattern) {
    return QDir(CommonKit::PrivateFiles::privateTemporaryDirectory()).entryList({pattern}, QDir::Files);
}

QStringList addedSince(const QStringList& before, const QString& pattern) {
    QStringList added = matching(pattern);
    added.removeIf([&](const QString& name) { return before.contains(name); });
    return added;
}

} // namespace PrivateTemporaryFiles
