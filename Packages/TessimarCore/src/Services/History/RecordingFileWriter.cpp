#include "QueueTask.h"

#include <CommonKit/PrivateFiles.h>
#include <CommonKit/SerialQueue.h>
#include <TessimarCore/Services/History/RecordingFileError.h>
#include <TessimarCore/Services/History/RecordingFileWriter.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TessimarCore {

struct RecordingFileWriter::State {
    QStringList candidates;
    Operations operations;
    std::optional<QString> selectedDirectory; // touched only on the queue

    std::optional<QString> prepare() {
        if (selectedDirectory)
            return selectedDirectory;
        for (const QString& candidate : candidates) {
            try {
                operations.prepare(candidate);
                selectedDirectory = candidate;
                return selectedDirectory;
            } catch (...) {
                // The next candidate may work; a later call tries all of them again.
            }
        }
        return std::nullopt;
    }

    Result save(const QByteArray& audioData, qint64 durationMS, const QString& fileExtension) {
        const std::optional<QString> directory = prepare();
        if (!directory)
            return {};
        const QString filename = RecordingHistoryManager::makeAudioFilename(fileExtension);
        const QString path = *directory + QLatin1Char('/') + filename;
        try {
            operations.write(audioData, path);
        } catch (...) {
            return Result{directory, std::nullopt};
        }
        std::optional<qint64> measured;
        if (RecordingHistoryManager::shouldProbeDuration(durationMS, fileExtension))
            measured = operations.probeDuration(path);
        const qint64 duration =
            RecordingHistoryManager::resolvedDurationMS(durationMS, measured, fileExtension);
        return Result{directory, AudioFileInfo{filename, duration, audioData.size()}};
    }
};

RecordingFileWriter::RecordingFileWriter(QStringList candidates, Operations operations)
    : m_state(std::make_shared<State>(State{std::move(candidates), std::move(operations), std::nullopt}))
    , m_queue(std::make_unique<CommonKit::SerialQueue>()) {}

RecordingFileWriter::~RecordingFileWriter() = default;

QCoro::Task<std::optional<QString>> RecordingFileWriter::prepareDirectory() {
    auto state = m_state;
    co_return co_await runOnQueue<std::optional<QString>>(*m_queue, [state] { return state->prepare(); });
}

QCoro::Task<RecordingFileWriter::Result> RecordingFileWriter::save(QByteArray audioData, qint64 durationMS,
                                                                   QString fileExtension) {
    auto state = m_state;
    co_return co_await runOnQueue<Result>(*m_queue, [state, audioData, durationMS, fileExtension] {
        return state->save(audioData, durationMS, fileExtension);
    });
}

namespace {

void writeOwnerOnly(const QByteArray& data, const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw RecordingFileError(RecordingFileError::Code::writeFailed, errno);
    // A file that was already there keeps its old mode through O_CREAT; recordings are the owner's alone.
    ::fchmod(fd, 0600);
    // What a failed write left (nothing, or the start of the recording on a full disk) is no recording:
    // it goes, so that no empty or cut file stays behind for the history to offer.
    const auto failWith = [&native](int error) {
        ::unlink(native.constData());
        throw RecordingFileError(RecordingFileError::Code::writeFailed, error);
    };
    const char* cursor = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, cursor, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            failWith(error);
        }
        cursor += written;
        left -= written;
    }
    if (::close(fd) != 0 && errno != EINTR)
        failWith(errno);
}

} // namespace

RecordingFileWriter::Operations RecordingFileWriter::Operations::live() {
    Operations operations;
    operations.prepare = [](const QString& folder) {
        if (!CommonKit::PrivateFiles::ensurePrivateDirectory(folder))
            throw RecordingFileError(RecordingFileError::Code::folderUnavailable, errno);
        const QString probe =
            folder + QStringLiteral("/.write_test_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        int error = 0;
        try {
            writeOwnerOnly({}, probe);
        } catch (const RecordingFileError& failure) {
            error = failure.systemError();
        }
        QFile::remove(probe);
        if (error != 0)
            throw RecordingFileError(RecordingFileError::Code::folderUnavailable, error);
    };
    operations.write = writeOwnerOnly;
    operations.probeDuration = [](const QString& path) {
        return RecordingHistoryManager::readAudioDurationMS(path);
    };
    return operations;
}

} // namespace TessimarCore
