#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace OrvoKeyboard {

// Why an update check found no answer: the feed could not be reached, answered with an error status,
// held its answer past the time limit, or answered something that holds no version.
class UpdateCheckError : public CommonKit::Error {
public:
    enum class Code { unreachable, badStatus, timedOut, malformedFeed };

    UpdateCheckError(Code code, QString detail)
        : m_code(code)
        , m_detail(std::move(detail)) {}

    Code code() const { return m_code; }
    QString errorDescription() const override;
    QString technicalDescription() const override;
    int errorCode() const override { return int(m_code); }

private:
    Code m_code;
    QString m_detail;
};

} // namespace OrvoKeyboard
