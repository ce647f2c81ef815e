#include <Shared/Dictionary/DictionaryImportInvalidReason.h>

namespace OrvoKeyboard {

QString rawValue(DictionaryImportInvalidReason reason) {
    switch (reason) {
    case DictionaryImportInvalidReason::separator:
        return QStringLiteral("separator");
    case DictionaryImportInvalidReason::tab:
        return QStringLiteral("tab");
    case DictionaryImportInvalidReason::controlCharacter:
        return QStringLiteral("controlCharacter");
    case DictionaryImportInvalidReason::tooLong:
        return QStringLiteral("tooLong");
    }
    return {};
}

std::optional<DictionaryImportInvalidReason>
dictionaryImportInvalidReasonFromRawValue(const QString& rawValue) {
    for (const auto reason :
         {DictionaryImportInvalidReason::separator, DictionaryImportInvalidReason::tab,
          DictionaryImportInvalidReason::controlCharacter, DictionaryImportInvalidReason::tooLong}) {
        if (OrvoKeyboard::rawValue(reason) == rawValue)
            return reason;
    }
    return std::nullopt;
}

} // namespace OrvoKeyboard
