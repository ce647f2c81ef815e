#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace OrvoKeyboard {

// A failure of the term-package catalogue: a query, a page, or one record of a page.
class PackageCatalogError : public CommonKit::Error {
public:
    enum class Code {
        // This installation has no catalogue to ask.
        unavailable,
        // The catalogue refused or failed a query or a page.
        queryFailed,
        // One record of a page did not arrive.
        recordFailed,
    };

    explicit PackageCatalogError(Code code, QString message = {})
        : m_code(code)
        , m_message(std::move(message)) {}

    Code code() const { return m_code; }

    QString errorDescription() const override;
    QString technicalDescription() const override;
    int errorCode() const override { return int(m_code); }

    friend bool operator==(const PackageCatalogError& a, const PackageCatalogError& b) {
        return a.m_code == b.m_code && a.m_message == b.m_message;
    }

private:
    Code m_code;
    QString m_message;
};

} // namespace OrvoKeyboard
