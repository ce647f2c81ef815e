#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace OrvoKeyboard {

// Why feedback about a history record was not sent: the recording asked for cannot be attached (none, an
// unknown type, empty or over 20 MiB) or its file could not be opened or read, the upload gave no object
// key, or the signed-in account is not the one the submission started with (or not the record's). The
// caller chooses what the user reads.
class HistoryFeedbackSubmissionError : public CommonKit::Error {
public:
    enum class Code { audioUnavailable, audioUnreadable, invalidAttachment, sessionChanged };

    explicit HistoryFeedbackSubmissionError(Code code)
        : m_code(code) {}

    Code code() const { return m_code; }
    QString errorDescription() const override;
    int errorCode() const override { return int(m_code); }

    friend bool operator==(const HistoryFeedbackSubmissionError& left,
                           const HistoryFeedbackSubmissionError& right) {
        return left.m_code == right.m_code;
    }

private:
    Code m_code;
};

} // namespace OrvoKeyboard
