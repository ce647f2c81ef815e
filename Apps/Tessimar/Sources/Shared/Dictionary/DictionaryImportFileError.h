#pragma once

#include <CommonKit/Error.h>

#include <QString>

namespace OrvoKeyboard {

// Why a chosen import file was not read. The sheet shows its own texts for these; the descriptions here
// are for logs.
class DictionaryImportFileError : public CommonKit::Error {
public:
    enum class Code {
        // Bigger than DictionaryImportFileLoader::maximumFileSize bytes.
        tooLarge,
        // The bytes are not valid UTF-8.
        unreadable,
        // The file system refused: no such file, no permission, a read error.
        readFailed,
    };

    explicit DictionaryImportFileError(Code code, QString detail = {})
        : m_code(code)
        , m_detail(std::move(detail)) {}

    Code code() const { return m_code; }

    QString errorDescription() const override;
    QString technicalDescription() const override;
    int errorCode() const override { return int(m_code); }

    friend bool operator==(const DictionaryImportFileError& a, const DictionaryImportFileError& b) {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
    QString m_detail;
};

} // namespace OrvoKeyboard
