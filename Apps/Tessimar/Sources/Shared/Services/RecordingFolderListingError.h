#pragma once

#include <CommonKit/Error.h>

namespace OrvoKeyboard {

// The recordings folder exists but its entries cannot be read (no permission, not a folder, an I/O
// failure); carries the errno of the step that failed.
class RecordingFolderListingError : public CommonKit::Error {
public:
    explicit RecordingFolderListingError(int systemError)
        : m_systemError(systemError) {}

    int systemError() const { return m_systemError; }
    QString errorDescription() const override;
    QString technicalDescription() const override;
    int errorCode() const override { return m_systemError; }

private:
    int m_systemError;
};

} // namespace OrvoKeyboard
