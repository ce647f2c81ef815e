#pragma once

#include <CommonKit/Error.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace TessimarCore {

// Files that must survive a crash or kill at any instant: replaced whole by a write to a temporary file
// beside the target, fsync, rename and a folder fsync, and read back in one bounded read. Never follows a
// symbolic link at the target.
class DurableFile {
public:
    // Points of a write at which a fault can be injected (tests) and the failed steps of a write.
    enum class WriteStage {
        beforeWrite,
        beforeFullSync,
        beforeRename,
        beforeDirectorySync,
        beforeVerificationRead
    };
    enum class IOStage { parentValidate, tempOpen, write, fullSync, close, rename, directorySync, verify };

    // A failed write step with the system's error number. Its errorCode() is that number.
    class IOFailure final : public CommonKit::Error {
    public:
        IOFailure(IOStage stage, int code)
            : m_stage(stage)
            , m_code(code) {}
        IOStage stage() const { return m_stage; }
        int code() const { return m_code; }
        int errorCode() const override { return m_code; }
        QString errorDescription() const override;

    private:
        IOStage m_stage;
        int m_code;
    };

    // Called at each stage; an exception stops the write there as if that step had failed.
    using WriteFault = std::function<void(WriteStage)>;

    static QString rawValue(WriteStage stage); // the case name
    static QString rawValue(IOStage stage);    // "parent_validate", "temp_open", ...

    // The bytes of the regular file at `path`, read to its size at open time; nothing when it cannot be
    // opened (a symbolic link included), is no regular file, is larger than `maximumSize`, or reads short.
    static std::optional<QByteArray> readBoundedRegularFile(const QString& path, qint64 maximumSize);

    // Replaces `path` with `bytes`. Throws IOFailure (or the fault's exception). A failure before the rename
    // leaves the old file untouched and no temporary file; after it the new content stays in place.
    static void atomicDurableWrite(const QByteArray& bytes, const QString& path,
                                   const WriteFault& fault = {});

    // Mode 0600 and the backup exclusion; 0 or the system's error number.
    static int applyOptionalFileMetadata(const QString& path);
};

} // namespace TessimarCore
