#pragma once

#include <QFile>
#include <QString>

namespace TessimarCore {

// A decoded recording's temporary file, deleted (errors ignored) when its owner goes.
class OwnedTemporaryHistoryAudioFile {
public:
    explicit OwnedTemporaryHistoryAudioFile(QString path)
        : m_path(std::move(path)) {}
    OwnedTemporaryHistoryAudioFile(const OwnedTemporaryHistoryAudioFile&) = delete;
    OwnedTemporaryHistoryAudioFile& operator=(const OwnedTemporaryHistoryAudioFile&) = delete;
    ~OwnedTemporaryHistoryAudioFile() { QFile::remove(m_path); }

    QString path() const { return m_path; }

private:
    QString m_path;
};

} // namespace TessimarCore
