#pragma once

#include <CommonKit/Error.h>
#include <CommonKit/StorageFault.h>
#include <Shared/OutputMute/Models/RecordingOutputTransientFailure.h>

#include <QString>

#include <optional>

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
        // The journal that lets a later run give a muted output back cannot be written: nothing may be
        // muted.
        journalUnwritable,
    };

    explicit RecordingOutputProtectionError(Code code, QString detail = {})
        : m_code(code)
        , m_detail(std::move(detail)) {}

    // outputRouteTemporarilyUnavailable with what failed; `detail` is the reason's word.
    explicit RecordingOutputProtectionError(RecordingOutputTransientFailure failure)
        : m_code(Code::outputRouteTemporarilyUnavailable)
        , m_detail(transientFailureReasonName(failure.reason))
        , m_transientFailure(failure) {}

    // journalUnwritable, because the disk is full or read-only.
    explicit RecordingOutputProtectionError(CommonKit::StorageFault fault)
        : m_code(Code::journalUnwritable)
        , m_storageFault(fault) {}

    Code code() const { return m_code; }
    // Only for outputRouteTemporarilyUnavailable.
    QString detail() const { return m_detail; }
    const std::optional<RecordingOutputTransientFailure>& transientFailure() const {
        return m_transientFailure;
    }
    // Only for journalUnwritable.
    std::optional<CommonKit::StorageFault> storageFault() const { return m_storageFault; }
    // Same case and, for a transient failure or an unwritable journal, the same cause.
    bool operator==(const RecordingOutputProtectionError& other) const {
        return m_code == other.m_code && m_transientFailure == other.m_transientFailure &&
               m_storageFault == other.m_storageFault;
    }
    QString errorDescription() const override;
    QString technicalDescription() const override;
    int errorCode() const override { return int(m_code); }

private:
    Code m_code;
    QString m_detail;
    std::optional<RecordingOutputTransientFailure> m_transientFailure;
    std::optional<CommonKit::StorageFault> m_storageFault;
};

} // namespace OrvoKeyboardHelper
