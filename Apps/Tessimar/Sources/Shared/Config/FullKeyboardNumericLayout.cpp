#include <Shared/Config/FullKeyboardNumericLayout.h>

namespace OrvoKeyboard::FullKeyboardNumericLayouts {

QList<FullKeyboardNumericLayout> allCases() {
    return {FullKeyboardNumericLayout::fullWidth, FullKeyboardNumericLayout::nineKey};
}

QString rawValue(FullKeyboardNumericLayout layout) {
    return layout == FullKeyboardNumericLayout::nineKey ? QStringLiteral("nineKey")
                                                        : QStringLiteral("fullWidth");
}

std::optional<FullKeyboardNumericLayout> fromRawValue(const QString& rawValue) {
    for (auto layout : allCases()) {
        if (FullKeyboardNumericLayouts::rawValue(layout) == rawValue)
            return layout;
    }
    return std::nullopt;
}

FullKeyboardNumericLayout fromStoredValue(const std::optional<QString>& storedValue) {
    return storedValue == QStringLiteral("nineKey") ? FullKeyboardNumericLayout::nineKey
                                                    : FullKeyboardNumericLayout::fullWidth;
}

QString titleKey(FullKeyboardNumericLayout layout) {
    return QStringLiteral("settings.numericLayout.") + rawValue(layout);
}

} // namespace OrvoKeyboard::FullKeyboardNumericLayouts
