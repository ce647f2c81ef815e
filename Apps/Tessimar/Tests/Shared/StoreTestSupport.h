#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

// Small helpers shared by the store tests.
namespace StoreTestSupport {

// The permission bits of a file or folder, or 0 when it does not exist.
inline unsigned modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

} // namespace StoreTestSupport
