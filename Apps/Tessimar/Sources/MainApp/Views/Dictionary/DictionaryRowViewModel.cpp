#include <Shared/Dictionary/DictionaryText.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Dictionary/DictionaryRowViewModel.h>

namespace OrvoKeyboard {

DictionaryRowViewModel::DictionaryRowViewModel(QObject* parent)
    : QObject(parent) {}

void DictionaryRowViewModel::setTerm(const QString& term) {
    if (term == m_term)
        return;
    m_term = term;
    Q_EMIT termChanged();
}

void DictionaryRowViewModel::setSource(const QString& source) {
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
}

void DictionaryRowViewModel::setHighlighted(bool highlighted) {
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    Q_EMIT highlightChanged();
    Q_EMIT backgroundChanged();
}

void DictionaryRowViewModel::setHovered(bool hovered) {
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    Q_EMIT hoverChanged();
    Q_EMIT backgroundChanged();
}

void DictionaryRowViewModel::setEditedTerm(const QString& term) {
    if (term == m_editedTerm)
        return;
    m_editedTerm = term;
    Q_EMIT editedTermChanged();
}

QString DictionaryRowViewModel::background() const {
    if (m_highlighted)
        return QStringLiteral("highlight");
    return m_hovered ? QStringLiteral("hover") : QStringLiteral("clear");
}

QString DictionaryRowViewModel::text(const QString& key) const {
    return TessimarCore::LocalizedStrings::localized(key);
}

void DictionaryRowViewModel::startEdit() {
    setEditedTerm(m_term);
    setEditing(true);
}

void DictionaryRowViewModel::saveEdit() {
    const QString trimmed = dictionaryTrimmed(m_editedTerm);
    if (!trimmed.isEmpty() && trimmed != m_term) {
        Q_EMIT editRequested(trimmed);
        setEditing(false);
        return;
    }
    cancelEdit();
}

void DictionaryRowViewModel::cancelEdit() {
    setEditing(false);
    setEditedTerm(QString());
}

void DictionaryRowViewModel::setEditing(bool editing) {
    if (editing == m_editing)
        return;
    m_editing = editing;
    Q_EMIT editingChanged();
}

} // namespace OrvoKeyboard
