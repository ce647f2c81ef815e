#pragma once

#include <CommonKit/Error.h>

namespace TessimarCore {

// A recording file or folder that could not be created, written or removed.
class RecordingFileError : public CommonKit::Error {
public:
    enum class Code { folderUnavailable, writeFailed, invalidFileName };

    RecordingFileError(Code code, int systemError)
        : m_code(code)
        , m_systemError(systemError) {}

    Code code() const { return m_code; }
    int systemError() const { return m_systemError; }

    QString errorDescription() const override;
    QString technicalDescription() const override;

private:
    Code m_code;
    int m_systemError;
};

} // namespace TessimarCore
