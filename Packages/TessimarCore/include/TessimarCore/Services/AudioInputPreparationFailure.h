#pragma once

#include <CommonKit/Error.h>

namespace TessimarCore {

// The lid is closed and no usable input remains. Callers show their own message.
class AudioInputPreparationFailure : public CommonKit::Error {
public:
    enum class Code { clamshellNoInput };

    explicit AudioInputPreparationFailure(Code code = Code::clamshellNoInput)
        : m_code(code) {}
    Code code() const { return m_code; }
    QString errorDescription() const override;
    QString technicalDescription() const override { return QStringLiteral("clamshell_no_input"); }

private:
    Code m_code;
};

} // namespace TessimarCore
