#include <Shared/Dictionary/DictionaryImportFileError.h>

namespace OrvoKeyboard {

QString DictionaryImportFileError::errorDescription() const {
    static const char* const texts[] = {"The file is too large to import.", "The file is not UTF-8 text.",
                                        "The file could not be read."};
    return QLatin1String(texts[int(m_code)]);
}

QString DictionaryImportFileError::technicalDescription() const {
    static const char* const names[] = {"too large", "not UTF-8", "read failed"};
    const QString name = QLatin1String(names[int(m_code)]);
    return m_detail.isEmpty() ? name : name + QStringLiteral(": ") + m_detail;
}

} // namespace OrvoKeyboard
