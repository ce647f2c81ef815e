#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

namespace OrvoKeyboard {

// A user-defaults suite: one INI file under the user's configuration folder, shared by every process that
// opens the same suite name. Writes reach the file at once; a read first picks up what another process
// wrote since. Values are kept as text, so typed reads convert the way the platform's defaults do: a
// boolean reads true for "true", "yes" or a non-zero number, an integer reads 0 for text that is no
// number. Safe from any thread.
class UserDefaults {
public:
    // The suite named `name`; nothing when its file cannot be used.
    static std::shared_ptr<UserDefaults> suite(const QString& name);
    // The program's own defaults, named by its bundle identifier.
    static std::shared_ptr<UserDefaults> standard();

    explicit UserDefaults(const QString& filePath);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString filePath() const { return m_filePath; }

    bool contains(const QString& key) const;
    // The stored value as text, data or number, or an invalid QVariant when absent.
    QVariant object(const QString& key) const;
    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool value) { setValue(key, value); }
    void setInteger(const QString& key, qint64 value) { setValue(key, value); }
    void setData(const QString& key, const QByteArray& value) { setValue(key, value); }
    void removeObject(const QString& key);

    // Writes pending changes and reads what other processes wrote; false when the file cannot be used.
    bool synchronize();

private:
    // What identifies one version of the file: every write replaces it by a new file.
    struct FileStamp {
        quint64 inode = 0;
        qint64 modifiedNs = 0;
        qint64 size = -1;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    FileStamp currentStamp() const;
    void refreshIfChangedLocked() const;
    void syncLocked() const;

    const QString m_filePath;
    mutable std::mutex m_lock;
    mutable QSettings m_settings;
    mutable FileStamp m_seen;
};

} // namespace OrvoKeyboard
