#include <TestSupport/FileMode.h>

#include <QFile>

#include <sys/stat.h>

namespace TestSupport {

QString fileMode(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QString::number(info.st_mode & 07777, 8);
}

} // namespace TestSupport
