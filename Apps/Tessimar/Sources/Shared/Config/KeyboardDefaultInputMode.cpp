#include <Shared/Config/KeyboardDefaultInputMode.h>

namespace OrvoKeyboard::KeyboardDefaultInputModes {

QList<KeyboardDefaultInputMode> allCases() {
    return {KeyboardDefaultInputMode::voiceFirst, KeyboardDefaultInputMode::keyboardFirst};
}

QString rawValue(KeyboardDefaultInputMode mode) {
    return mode == KeyboardDefaultInputMode::voiceFirst ? QStringLiteral("voiceFirst")
                                                        : QStringLiteral("keyboardFirst");
}

std::optional<KeyboardDefaultInputMode> fromRawValue(const QString& rawValue) {
    for (auto mode : allCases()) {
        if (KeyboardDefaultInputModes::rawValue(mode) == rawValue)
            return mode;
    }
    return std::nullopt;
}

} // namespace OrvoKeyboard::KeyboardDefaultInputModes
