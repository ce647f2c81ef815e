#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace OrvoKeyboardHelper {

// Why other output could not be kept quiet for a recording.
class RecordingOutputProtectionError : public CommonKit::Error {
public:
    enum class Code {
        outputRouteTemporarilyUnavailable,
        captureStillActive,
        recoveryBlocked,
        noDefaultOutput,
        outputCannotBeMuted,
        outputRouteUnclassified,
        muteBarrierFailed,
    };

    explicit RecordingOutputProtectionError(Code code, QString detail = {})
        : m_code(code)
        , m_detail(std::move(detail)) {}

    Code code() const { return m_code; }
    // Only for outputRouteTemporarilyUnavailable.
    QString detail() const { return m_detail; }
    QString errorDescription() const override;
    QString technicalDescription() const override;
    int errorCode() const override { return int(m_code); }

private:
    Code m_code;
    QString m_detail;
};

} // namespace OrvoKeyboardHelper
