#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace OrvoKeyboardHelper {

// Why a stored dictation could not be produced again.
class RefineRetryError : public CommonKit::Error {
public:
    enum class Code {
        // A failure the retry describes in its own words.
        localized,
        // A failure of a service the retry used, described in the retry's words.
        wrapped,
        noAudioFile,
        emptyTranscription,
        // The record does not allow a retry in the requested mode.
        retryUnavailable,
    };

    explicit RefineRetryError(Code code, QString message = {})
        : m_code(code)
        , m_message(std::move(message)) {}

    Code code() const { return m_code; }
    QString errorDescription() const override;
    int errorCode() const override { return int(m_code); }

private:
    Code m_code;
    QString m_message;
};

} // namespace OrvoKeyboardHelper
