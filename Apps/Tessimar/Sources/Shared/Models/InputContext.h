#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The focused text field of a dictation, as the accessibility interface reported it.
struct InputContext {
    std::optional<QString> textBeforeCursor;
    std::optional<QString> textAfterCursor;
    std::optional<QString> selectedText;
    // 0 means a collapsed cursor.
    std::optional<qint64> selectedRangeLength;
    std::optional<qint64> cursorPosition;
    bool isEditable = false;
    std::optional<QString> fullTextHTML;
    std::optional<QString> surroundingBefore;
    std::optional<QString> surroundingAfter;
    std::optional<QString> elementRole;
    std::optional<bool> supportsMarkdown;
    std::optional<QString> domId;
    std::optional<QString> domClasses;

    // The selection when it is real: nothing for a collapsed cursor or a selection without a meaningful
    // character; otherwise the selected text unchanged.
    std::optional<QString> effectiveSelectedText() const;

    // Whether the text holds a letter, number, punctuation mark or symbol other than U+FFFC.
    static bool containsMeaningfulText(const QString& text);

    QJsonObject toJson() const;
    // Throws CommonKit::DecodingError: "isEditable" is required.
    static InputContext fromJson(const QJsonObject& object);

    friend bool operator==(const InputContext&, const InputContext&) = default;
};

} // namespace OrvoKeyboard
