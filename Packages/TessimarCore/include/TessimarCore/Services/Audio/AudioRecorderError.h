#pragma once

#include <CommonKit/Error.h>

namespace TessimarCore {

// Failures of the microphone recorder. `recordingFailed` carries a technical message; the others none.
class AudioRecorderError : public CommonKit::Error {
public:
    enum class Code {
        recordingFailed,
        fileReadFailed,
        notAuthorized,
        noAudioInput,
        invalidState,
        fileNotFound
    };

    explicit AudioRecorderError(Code code, QString message = {})
        : m_code(code)
        , m_message(std::move(message)) {}

    Code code() const { return m_code; }
    QString message() const { return m_message; }

    QString errorDescription() const override;
    QString technicalDescription() const override;

    friend bool operator==(const AudioRecorderError& a, const AudioRecorderError& b) {
        return a.m_code == b.m_code && a.m_message == b.m_message;
    }

private:
    Code m_code;
    QString m_message;
};

} // namespace TessimarCore
