#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace OrvoKeyboard {

// A stored or received JSON text that does not have the expected form: malformed JSON, a missing required
// key, or a value of the wrong type. The whole value fails; nothing is decoded leniently.
class JsonDecodingError : public CommonKit::Error {
public:
    enum class Code { malformed, missingKey, wrongType, invalidValue };

    JsonDecodingError(Code code, QString detail)
        : m_code(code)
        , m_detail(std::move(detail)) {}

    Code code() const { return m_code; }
    QString detail() const { return m_detail; }

    QString errorDescription() const override;
    QString technicalDescription() const override;

private:
    Code m_code;
    QString m_detail;
};

} // namespace OrvoKeyboard
