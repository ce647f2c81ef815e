#include <Shared/Dictionary/DictionaryImportSourceKind.h>

namespace OrvoKeyboard {

QString rawValue(DictionaryImportSourceKind kind) {
    return kind == DictionaryImportSourceKind::csv ? QStringLiteral("csv") : QStringLiteral("text");
}

std::optional<DictionaryImportSourceKind> dictionaryImportSourceKindFromRawValue(const QString& rawValue) {
    if (rawValue == QLatin1String("text"))
        return DictionaryImportSourceKind::text;
    if (rawValue == QLatin1String("csv"))
        return DictionaryImportSourceKind::csv;
    return std::nullopt;
}

} // namespace OrvoKeyboard
