#pragma once

#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <sys/stat.h>

namespace OrvoKeyboard {
class ModelContainer;
} // namespace OrvoKeyboard

// Helpers shared by the store tests: identity, raw SQLite fixtures and file checks.
namespace StoreTestSupport {

// The permission bits of a file or folder, or 0 when it does not exist.
inline unsigned modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

// A program identity of its own for each test program, so that keyring items never collide between test
// programs that run at the same time.
inline void useTestIdentity(const QString& program, QVariantMap info = {}) {
    info.insert(QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared"));
    CommonKit::BundleInfo::setMain({QStringLiteral("org.orvokeyboard.tests.") + program,
                                    QStringLiteral("1.0.0"), QStringLiteral("1"), info});
}

// Runs SQL statements on a database file (created when missing); false and a warning on the first error.
bool execute(const QString& path, const QStringList& statements);
// Runs one statement with bound values.
bool executeBound(const QString& path, const QString& statement, const QVariantList& values);
// The first column of the first row, as text; empty when there is none.
QString queryText(const QString& path, const QString& statement);

inline void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

// Names in a folder that start with `prefix`.
inline QStringList entriesStartingWith(const QString& folder, const QString& prefix) {
    return QDir(folder).entryList({prefix + QLatin1Char('*')},
                                  QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System);
}

// A fresh, empty folder below the test's scratch area.
QString freshFolder(const QString& name);

// The personal store, every model of its schema, in a SQLite file at `path` (created when missing).
std::shared_ptr<OrvoKeyboard::ModelContainer> openPersonalStore(const QString& path);
// A store of the dictionary's models alone, its profiles and entries, in a SQLite file at `path`.
std::shared_ptr<OrvoKeyboard::ModelContainer> openDictionaryStore(const QString& path);

} // namespace StoreTestSupport

namespace StoreTestSupport {

// Starts the store tests' second process with `arguments`, under the identity of `program`.
void startChild(QProcess& child, const QString& program, const QStringList& arguments);
// Starts a second process that holds the flock on `lockPath` until it is killed; true once it reported
// holding it.
[[nodiscard]] bool holdLockElsewhere(QProcess& holder, const QString& program, const QString& lockPath);

// Takes the flock on `lockPath`, starts `count` test children with `arguments` (and the identity of
// `program`), waits until all of them wait for the lock, releases it, and returns each child's exit code
// once it ended; -1 for a child that did not start, wait or end in time.
QList<int> runContending(const QString& program, const QString& lockPath, const QStringList& arguments,
                         int count);

} // namespace StoreTestSupport
