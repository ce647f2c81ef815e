#pragma once

#include <QObject>
#include <QString>

namespace OrvoKeyboard {

// One row of the word list: the term with the automatic-term badge, the edit and delete buttons (shown
// and reachable only while the pointer is over the row, their place kept), and the inline rename. A save
// reports the trimmed draft only when it is not blank and differs from the stored term (case counts);
// the row leaves edit mode whatever the list then decides. The row writes nothing: `editRequested` and
// `deleteRequested` go to the list. QML type DictionaryRowViewModel. Main thread.
class DictionaryRowViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString term READ term WRITE setTerm NOTIFY termChanged)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool isHighlighted READ isHighlighted WRITE setHighlighted NOTIFY highlightChanged)
    Q_PROPERTY(bool isHovered READ isHovered WRITE setHovered NOTIFY hoverChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY editingChanged)
    Q_PROPERTY(QString editedTerm READ editedTerm WRITE setEditedTerm NOTIFY editedTermChanged)
    Q_PROPERTY(bool isAutomatic READ isAutomatic NOTIFY sourceChanged)
    Q_PROPERTY(bool showsActions READ isHovered NOTIFY hoverChanged)
    // "highlight", "hover" or "clear": the highlight wins over the hover.
    Q_PROPERTY(QString background READ background NOTIFY backgroundChanged)

public:
    static inline const QString automaticSource = QStringLiteral("auto");

    explicit DictionaryRowViewModel(QObject* parent = nullptr);

    QString term() const { return m_term; }
    void setTerm(const QString& term);
    QString source() const { return m_source; }
    void setSource(const QString& source);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);
    bool isEditing() const { return m_editing; }
    QString editedTerm() const { return m_editedTerm; }
    void setEditedTerm(const QString& term);
    bool isAutomatic() const { return m_source == automaticSource; }
    QString background() const;

    Q_INVOKABLE QString text(const QString& key) const;
    // The edit button and the context menu's edit item: the draft becomes the stored term.
    Q_INVOKABLE void startEdit();
    // Save and Return in the edit field.
    Q_INVOKABLE void saveEdit();
    Q_INVOKABLE void cancelEdit();
    // The delete button and the context menu's delete item.
    Q_INVOKABLE void requestDelete() { Q_EMIT deleteRequested(); }

Q_SIGNALS:
    void termChanged();
    void sourceChanged();
    void highlightChanged();
    void hoverChanged();
    void editingChanged();
    void editedTermChanged();
    void backgroundChanged();
    void editRequested(const QString& newTerm);
    void deleteRequested();

private:
    void setEditing(bool editing);

    QString m_term;
    QString m_source;
    bool m_highlighted = false;
    bool m_hovered = false;
    bool m_editing = false;
    QString m_editedTerm;
};

} // namespace OrvoKeyboard
