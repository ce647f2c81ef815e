#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace CommonSettings {

// Why a defaults suite file could not be read or written. UserDefaults logs it; its callers see the value
// they set kept in memory and a false synchronize().
class UserDefaultsError : public CommonKit::Error {
public:
    enum class Code { unreadable, notAFile, malformed, lockFailed, unwritable };

    explicit UserDefaultsError(Code code, int systemError = 0, QString detail = {})
        : m_code(code)
        , m_systemError(systemError)
        , m_detail(std::move(detail)) {}

    Code code() const { return m_code; }
    int errorCode() const override { return int(m_code); }
    QString errorDescription() const override;
    QString technicalDescription() const override;

private:
    Code m_code;
    int m_systemError;
    QString m_detail;
};

} // namespace CommonSettings
