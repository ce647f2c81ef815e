#pragma once

#include <TessimarCore/Services/History/AudioFileInfo.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace CommonKit {
class SerialQueue;
}

namespace TessimarCore {

// Does the file work of the recording history on a serial queue of its own: picks, once, the first
// candidate folder that can be created and written, writes each recording there under a new name, and
// resolves its duration. The file system is reached only through `Operations`.
class RecordingFileWriter {
public:
    struct Operations {
        // Make the folder usable for writing, or throw.
        std::function<void(const QString& folder)> prepare;
        // Store the bytes at the path, or throw.
        std::function<void(const QByteArray& data, const QString& path)> write;
        // The file's duration in milliseconds, or nothing.
        std::function<std::optional<qint64>(const QString& path)> probeDuration;

        // Owner-only folders (0700) and files (0600), written in place.
        static Operations live();
    };

    struct Result {
        std::optional<QString> directory;
        std::optional<AudioFileInfo> file;
    };

    RecordingFileWriter(QStringList candidates, Operations operations);
    RecordingFileWriter(const RecordingFileWriter&) = delete;
    RecordingFileWriter& operator=(const RecordingFileWriter&) = delete;
    ~RecordingFileWriter();

    // The prepared folder, or nothing when no candidate works (all are tried again next time).
    QCoro::Task<std::optional<QString>> prepareDirectory();
    // Never throws; a failed write gives the folder without a file.
    QCoro::Task<Result> save(QByteArray audioData, qint64 durationMS, QString fileExtension);

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::unique_ptr<CommonKit::SerialQueue> m_queue;
};

} // namespace TessimarCore
