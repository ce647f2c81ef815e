#pragma once

#include <CommonKit/Error.h>
#include <TessimarCore/Models/RefineValidationReason.h>

namespace TessimarCore {

// A refined text was rejected; it carries only the reason (no user-facing text of its own).
class RefineValidationError final : public CommonKit::Error {
public:
    explicit RefineValidationError(RefineValidationReason reason)
        : m_reason(reason) {}

    RefineValidationReason reason() const { return m_reason; }

    QString errorDescription() const override;
    int errorCode() const override { return static_cast<int>(m_reason); }

    friend bool operator==(const RefineValidationError& a, const RefineValidationError& b) {
        return a.m_reason == b.m_reason;
    }

private:
    RefineValidationReason m_reason;
};

} // namespace TessimarCore
