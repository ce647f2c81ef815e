#include "FileReplacement.h"

#include "UserDefaultsError.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CommonSettings {
namespace {

UserDefaultsError unwritable(int error) {
    return UserDefaultsError(UserDefaultsError::Code::unwritable, error);
}

template <typename Call>
auto retriedOnSignal(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// The file a path names past its symbolic links; a loop of links leaves the path as it is.
QString resolvedTarget(const QString& path) {
    QFileInfo file(path);
    for (int depth = 0; depth < 128 && file.isSymLink(); ++depth)
        file.setFile(file.symLinkTarget());
    return file.isSymLink() ? path : file.filePath();
}

// A name beside `target` for a version on its way; a taken one is tried again.
QByteArray freshName(const QByteArray& target) {
    return target + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

FileReplacement::FileReplacement(const QString& path, QByteArray bytes)
    : m_target(QFile::encodeName(resolvedTarget(path)))
    , m_bytes(std::move(bytes)) {
    struct stat existing {};
    m_targetExists = ::stat(m_target.constData(), &existing) == 0;
    if (m_targetExists && S_ISDIR(existing.st_mode))
        throw unwritable(EISDIR);
    if (m_targetExists && ::access(m_target.constData(), W_OK) != 0)
        throw unwritable(errno);
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(m_target)).absolutePath());
    // A new file is the user's alone; a replaced one keeps the target's permissions.
    m_descriptor =
        retriedOnSignal([&] { return ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
    if (m_descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        do {
            m_namedCopy = freshName(m_target);
            m_descriptor = retriedOnSignal([&] {
                return ::open(m_namedCopy.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            });
        } while (m_descriptor < 0 && errno == EEXIST);
        if (m_descriptor < 0)
            m_namedCopy.clear();
    }
    if (m_descriptor < 0)
        throw unwritable(errno);
    try {
        if (m_targetExists && ::fchmod(m_descriptor, existing.st_mode & 07777) != 0)
            throw unwritable(errno);
        for (qsizetype written = 0; written < m_bytes.size();) {
            const ssize_t count =
                ::write(m_descriptor, m_bytes.constData() + written, std::size_t(m_bytes.size() - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                throw unwritable(errno);
            written += count;
        }
        if (retriedOnSignal([this] { return ::fdatasync(m_descriptor); }) != 0)
            throw unwritable(errno);
    } catch (...) {
        discard();
        throw;
    }
}

QThreadPool& FileReplacement::workers() {
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("SettingsFiles"));
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

FileReplacement::~FileReplacement() {
    discard();
}

void FileReplacement::discard() noexcept {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    if (!m_namedCopy.isEmpty())
        ::unlink(m_namedCopy.constData());
    m_namedCopy.clear();
}

void FileReplacement::putInPlace() {
    if (m_namedCopy.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_descriptor);
        // Where there is no file yet, the new version simply takes its name.
        if (!m_targetExists) {
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, m_target.constData(), AT_SYMLINK_FOLLOW) ==
                0) {
                discard();
                return;
            }
            if (errno != EEXIST)
                throw unwritable(errno);
        }
        int linked;
        do {
            m_namedCopy = freshName(m_target);
            linked =
                ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, m_namedCopy.constData(), AT_SYMLINK_FOLLOW);
        } while (linked != 0 && errno == EEXIST);
        if (linked != 0) {
            m_namedCopy.clear();
            throw unwritable(errno);
        }
    }
    if (::rename(m_namedCopy.constData(), m_target.constData()) != 0)
        throw unwritable(errno);
    m_namedCopy.clear();
    discard();
}

} // namespace CommonSettings
