#pragma once

#include <QString>

#include <array>
#include <optional>

namespace TessimarCore {

// A spoken editing command; stored as its raw value (the case name; `remove` is "delete", a word C++
// reserves).
class VoiceIntent {
public:
    enum Value {
        remove,
        replace,
        insert,
        undo,
        redo,
        clear,
        newParagraph,
        refine,
        changeTone,
        shorten,
        expand,
        copy,
        send,
        cancel
    };

    constexpr VoiceIntent(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<VoiceIntent, 14>& allCases();
    // Exactly a raw value ("delete", "newParagraph"); display names are not accepted.
    static std::optional<VoiceIntent> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    // A fixed English label ("New Paragraph").
    QString displayName() const;
    // The name of a symbol image shown beside the command.
    QString iconName() const;
    // Commands about the editing session itself rather than the text.
    bool isMetaCommand() const;
    // Commands that need an EditTarget.
    bool requiresTarget() const;

private:
    Value m_value;
};

} // namespace TessimarCore
