#pragma once

#include <CommonKit/Error.h>

namespace TessimarCore {

// Failures of the MP4 (AAC) encoder and decoder. The message is FFmpeg's description of what went wrong,
// or ours where FFmpeg reported nothing; it never holds a path.
class Mp4AudioError : public CommonKit::Error {
public:
    enum class Code {
        // Not an MP4 file with an audio track this library decodes, or cut short before its index.
        unreadable = 0,
        // A packet of the audio track does not decode.
        decodingFailed = 1,
        // More audio than the caller allows.
        tooLong = 2,
        // The encoder or the file it writes failed.
        encodingFailed = 3,
    };

    Mp4AudioError(Code code, QString message)
        : m_code(code)
        , m_message(std::move(message)) {}

    // FFmpeg's text for one of its error codes.
    static QString describe(int ffmpegError);
    // FFmpeg writes its own messages (paths among them) to standard error; its failures reach callers as
    // this error instead, so the encoder and decoder turn that output off once per process.
    static void silenceLibraryLog();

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
