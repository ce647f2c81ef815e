#pragma once

#include <CommonKit/Error.h>

namespace TessimarCore {

// Failures of the MP4 (AAC) encoder and decoder. The message is FFmpeg's description of what went wrong,
// or ours where FFmpeg reported nothing; it never holds a path.
class Mp4AudioError : public CommonKit::Error {
public:
    enum class Code {
        // Not an MP4 file with an audio track this library decodes, or cut short before its index; or
        // FFmpeg's libraries are missing.
        unreadable = 0,
        // A packet of the audio track does not decode.
        decodingFailed = 1,
        // More audio than the caller allows.
        tooLong = 2,
        // The encoder or the file it writes failed, or FFmpeg's libraries are missing.
        encodingFailed = 3,
    };

    Mp4AudioError(Code code, QString message)
        : m_code(code)
        , m_message(std::move(message)) {}

    Code code() const { return m_code; }
    QString message() const { return m_message; }
    QString errorDescription() const override { return m_message; }
    QString technicalDescription() const override;
    int errorCode() const override { return int(m_code); }

private:
    Code m_code;
    QString m_message;
};

} // namespace TessimarCore
