#pragma once

#include <CommonKit/Error.h>

namespace OrvoKeyboard {

// Failures of the lifetime totals store.
class LifetimeStatsStoreError : public CommonKit::Error {
public:
    enum class Code {
        migrationNotPrepared,
        historyDeletionNotReady,
        baselineChanged,
        injectedIOSFoldSaveFailure
    };

    explicit LifetimeStatsStoreError(Code code)
        : m_code(code) {}

    Code code() const { return m_code; }
    QString errorDescription() const override;
    QString technicalDescription() const override;

private:
    Code m_code;
};

} // namespace OrvoKeyboard
