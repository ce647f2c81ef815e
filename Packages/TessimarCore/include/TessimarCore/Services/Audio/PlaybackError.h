#pragma once

#include <CommonKit/Error.h>

namespace TessimarCore {

// Failures of the history player and of preparing a recording for it.
class PlaybackError : public CommonKit::Error {
public:
    enum class Code {
        // The recording-file store has no file under the name.
        fileNotFound = 0,
        // A file cannot be opened, read, decoded or written, or is not a WAV or MPEG-4 recording this player
        // reads.
        fileAccessFailed = 1,
        // Nothing playable: no prepared audio or output, an empty or out-of-range segment, or audio that
        // fails the preparation's checks.
        invalidBuffer = 2,
    };

    explicit PlaybackError(Code code)
        : m_code(code) {}

    Code code() const { return m_code; }
    QString errorDescription() const override;
    QString technicalDescription() const override;
    int errorCode() const override { return int(m_code); }

    friend bool operator==(const PlaybackError& a, const PlaybackError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

} // namespace TessimarCore
