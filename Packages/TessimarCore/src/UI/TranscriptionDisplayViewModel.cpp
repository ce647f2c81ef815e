#include "ViewResources.h"

#include <TessimarCore/Models/TextCharacters.h>
#include <TessimarCore/UI/TranscriptionDisplayViewModel.h>

#include <QCoreApplication>

namespace TessimarCore {

TranscriptionDisplayViewModel::TranscriptionDisplayViewModel(QObject* parent)
    : QObject(parent) {
    ensureViewResources();
}

template <typename T>
void TranscriptionDisplayViewModel::assign(T& field, const T& value) {
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

void TranscriptionDisplayViewModel::setText(const QString& text) {
    assign(m_text, text);
}

void TranscriptionDisplayViewModel::setActive(bool active) {
    assign(m_isActive, active);
}

void TranscriptionDisplayViewModel::setShowWordCount(bool show) {
    assign(m_showWordCount, show);
}

void TranscriptionDisplayViewModel::setPlaceholder(const QString& placeholder) {
    assign(m_placeholder, placeholder);
}

void TranscriptionDisplayViewModel::setMaxHeight(qreal height) {
    assign(m_maxHeight, height);
}

qsizetype TranscriptionDisplayViewModel::wordCount(const QString& text) {
    qsizetype words = 0;
    bool inWord = false;
    for (const QChar character : text) {
        const bool separator = character.isSpace();
        if (!separator && !inWord)
            ++words;
        inWord = !separator;
    }
    return words;
}

qsizetype TranscriptionDisplayViewModel::characterCount(const QString& text) {
    return TextCharacters::count(text);
}

QString TranscriptionDisplayViewModel::countText() const {
    return QCoreApplication::translate("TessimarCore", "%1 words, %2 characters")
        .arg(wordCount(m_text))
        .arg(characterCount(m_text));
}

QString TranscriptionDisplayViewModel::compactPlaceholder() {
    return QCoreApplication::translate("TessimarCore", "Transcription will appear here...");
}

} // namespace TessimarCore
