#pragma once

#include <CommonKit/Error.h>
#include <CommonKit/StorageFault.h>

#include <optional>

namespace OrvoKeyboard {

// Failures of the statistics file lock that both programs take around every change of the usage counters.
class SharedStatsMutationError : public CommonKit::Error {
public:
    // prepareLock: the lock's folder cannot be created, with the errno of its creation; openLock and
    // acquireLock carry the errno of open and flock.
    enum class Code { prepareLock, openLock, acquireLock };

    explicit SharedStatsMutationError(Code code, int systemError = 0)
        : m_code(code)
        , m_systemError(systemError) {}

    Code code() const { return m_code; }
    int systemError() const { return m_systemError; }
    // The lock's disk is full or read-only, or its folder one the user may not write in; nothing for other
    // failures.
    std::optional<CommonKit::StorageFault> storageFault() const {
        return CommonKit::storageFaultOfSystemError(m_systemError);
    }
    QString errorDescription() const override;
    QString technicalDescription() const override;

private:
    Code m_code;
    int m_systemError;
};

} // namespace OrvoKeyboard
