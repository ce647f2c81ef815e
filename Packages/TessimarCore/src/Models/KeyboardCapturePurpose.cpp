#include <TessimarCore/Models/KeyboardCapturePurpose.h>

namespace TessimarCore {

QString rawValue(KeyboardCapturePurpose purpose) {
    return purpose == KeyboardCapturePurpose::dictation ? QStringLiteral("dictation")
                                                        : QStringLiteral("orvoEcho");
}

std::optional<KeyboardCapturePurpose> keyboardCapturePurposeFromRawValue(const QString& value) {
    for (const KeyboardCapturePurpose purpose :
         {KeyboardCapturePurpose::dictation, KeyboardCapturePurpose::orvoEcho}) {
        if (rawValue(purpose) == value)
            return purpose;
    }
    return std::nullopt;
}

} // namespace TessimarCore
