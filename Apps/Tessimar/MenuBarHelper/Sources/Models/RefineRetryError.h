#pragma once

#include <CommonKit/Error.h>

#include <QString>

#include <exception>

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

    // `underlying` is the failure a wrapped error stands for.
    explicit RefineRetryError(Code code, QString message = {}, std::exception_ptr underlying = nullptr)
        : m_code(code)
        , m_message(std::move(message))
        , m_underlying(std::move(underlying)) {}

    Code code() const { return m_code; }
    const std::exception_ptr& underlying() const { return m_underlying; }
    QString errorDescription() const override;
    // A wrapped error's message with the technical text of what it wraps.
    QString technicalDescription() const override;
    int errorCode() const override { return int(m_code); }

private:
    Code m_code;
    QString m_message;
    std::exception_ptr m_underlying;
};

} // namespace OrvoKeyboardHelper
