#pragma once

#include <QString>

#include <array>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

// How the final text of a dictation is punctuated; stored as its raw value (the case name) under
// "OrvoKeyboard.DictationPunctuationMode" in the shared defaults.
class DictationPunctuationMode {
public:
    enum Value {
        smart,  // keep the services' punctuation; drop a short utterance's final full stop
        spaces, // Chinese dictation: punctuation becomes single spaces
        noSentenceFinalPunctuation, // drop the sentence terminators at the very end
    };

    static inline const QString userDefaultsKey = QStringLiteral("OrvoKeyboard.DictationPunctuationMode");
    static constexpr Value defaultValue = smart;

    constexpr DictationPunctuationMode(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static constexpr std::array<Value, 3> allCases() { return {smart, spaces, noSentenceFinalPunctuation}; }
    static std::optional<DictationPunctuationMode> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // The stored mode (smart when absent or unknown), from the given suite or, without one, from the core
    // package's defaults (TessimarCoreConfig).
    static DictationPunctuationMode stored(CommonSettings::UserDefaults* defaults = nullptr);

private:
    Value m_value;
};

} // namespace TessimarCore
