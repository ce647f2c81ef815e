#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace CommonSettings {

class FileReplacement;

// A user-defaults store: one INI file per suite under "<config folder>/OrvoKeyboard/<suite>.conf" in
// QSettings' format, shared by every process that opens the same suite. Values keep their type (text, truth
// value, integer, double, bytes, date, and lists and maps of these); records are stored as JSON bytes by
// their owners. Every write takes a lock shared by all processes, re-reads the file, applies its change and
// renames a new file over it, so it never puts back another process's older values; its values are seen
// here once it holds that lock. Reads re-read the file when its identity, size or times changed;
// synchronize() re-reads it whatever they show. A read never waits for another process's lock or for the
// disk's sync: a write waits for those before it takes this process's lock, and only for the steps in
// memory. A write that cannot reach the file stays in memory and is retried by the next write or
// synchronize(). Safe from any thread.
class UserDefaults {
public:
    // The running program's own suite, named after its identifier.
    static UserDefaults& standard();
    // The named suite (one instance per name in a process); nothing for a name that cannot be a file name.
    static std::shared_ptr<UserDefaults> suite(const QString& name);
    // The folder that holds the named suites.
    static QString suitesFolder();

    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString filePath() const { return m_filePath; }

    // The stored value with its type, or an invalid QVariant when the key is absent.
    QVariant object(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;
    // Stores a value; an invalid QVariant removes the key.
    void set(const QVariant& value, const QString& key);
    // Stores several values in one replacement of the file, so another process sees all of them or none;
    // an invalid QVariant removes its key.
    void set(const QVariantMap& values);
    // The same, running `alongside` on this thread while the new file is written and synced on a worker
    // thread. The values are stored only after `alongside` returned, and not at all when it throws (which
    // is passed on); the file written meanwhile is put in place unless another write changed the file
    // since, when the values are written afresh.
    void set(const QVariantMap& values, const std::function<void()>& alongside);
    void removeObject(const QString& key);

    // Reads the file whatever its size and times (after storing writes that could not reach it before), so
    // that the next reads see every write another process completed. True when the file was read, or does
    // not exist yet; false when it cannot be read, has lines that cannot be parsed, or held writes still
    // cannot be stored.
    bool synchronize();

    // Reads with the store's conversions: a missing or unconvertible value gives false, 0, 0.0 or nothing.
    bool boolValue(const QString& key) const;
    qint64 integer(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;

private:
    class File;

    // Under the suite's cross-process lock: re-reads the file, applies `changes` and the writes not stored
    // yet, and replaces the file (with `prepared` when it holds just that). On failure the changes stay
    // in memory for the next attempt. Returns whether the file holds them.
    bool store(std::vector<std::pair<QString, QVariant>> changes, FileReplacement* prepared = nullptr);

    const QString m_filePath;
    mutable std::mutex m_lock;
    const std::unique_ptr<File> m_file; // guarded by m_lock, but for its write lock and names
};

} // namespace CommonSettings
