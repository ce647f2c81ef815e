#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace OrvoKeyboard {

// Why the helper did not retry a history record: it reported a failure (with its message), no matching
// result came in time, or it did not confirm that it can retry that way.
class HistoryRetryError : public CommonKit::Error {
public:
    enum class Code { failed, timeout, helperIncompatible };

    static HistoryRetryError failed(QString message) { return {Code::failed, std::move(message)}; }
    static HistoryRetryError timeout() { return {Code::timeout, {}}; }
    static HistoryRetryError helperIncompatible() { return {Code::helperIncompatible, {}}; }

    Code code() const { return m_code; }
    // The helper's message of a failure.
    QString message() const { return m_message; }

    // The helper's message unchanged; "error.helperNotResponding" for the other two.
    QString errorDescription() const override;
    int errorCode() const override { return int(m_code); }

    friend bool operator==(const HistoryRetryError& left, const HistoryRetryError& right) {
        return left.m_code == right.m_code && left.m_message == right.m_message;
    }

private:
    HistoryRetryError(Code code, QString message)
        : m_code(code)
        , m_message(std::move(message)) {}

    Code m_code;
    QString m_message;
};

} // namespace OrvoKeyboard
