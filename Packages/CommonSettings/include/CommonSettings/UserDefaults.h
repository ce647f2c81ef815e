#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

class QSettings;

namespace CommonSettings {

// A user-defaults store: one INI file per suite under "<config folder>/OrvoKeyboard/<suite>.conf", shared by
// every process that opens the same suite. Values keep their type (text, truth value, integer, double,
// bytes, date, and lists and maps of these); records are stored as JSON bytes by their owners. Writes reach
// the file at once and reads pick up what another process wrote. Safe from any thread.
class UserDefaults {
public:
    // The running program's own suite, named after its identifier.
    static UserDefaults& standard();
    // The named suite (one instance per name in a process); nothing for a name that cannot be a file name.
    static std::shared_ptr<UserDefaults> suite(const QString& name);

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
    void removeObject(const QString& key);

    // Reads with the store's conversions: a missing or unconvertible value gives false, 0, 0.0 or nothing.
    bool boolValue(const QString& key) const;
    qint64 integer(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;

private:
    const QString m_filePath;
    mutable std::mutex m_lock;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace CommonSettings
