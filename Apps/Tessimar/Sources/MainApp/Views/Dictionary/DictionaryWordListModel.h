#pragma once

#include <Shared/Models/DictionaryEntry.h>

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

#include <optional>

namespace OrvoKeyboard {

// The rows the word list shows, in order, with each row's highlight and selection. A new list is applied
// as the removal and insertion of what changed between the common head and tail, so rows that stay keep
// their delegates (a row being edited, the scroll position). Main thread.
class DictionaryWordListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        TermRole,
        SourceRole,
        IsHighlightedRole,
        IsSelectedRole,
    };

    explicit DictionaryWordListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<DictionaryEntry>& entries() const { return m_entries; }
    // The row of the entry; -1 when it is not shown.
    Q_INVOKABLE int rowOf(const QString& entryId) const;

    void setEntries(QList<DictionaryEntry> entries);
    void setMarks(std::optional<QUuid> highlighted, std::optional<QUuid> selected);

private:
    void markChanged(const std::optional<QUuid>& id);

    QList<DictionaryEntry> m_entries;
    std::optional<QUuid> m_highlighted;
    std::optional<QUuid> m_selected;
};

} // namespace OrvoKeyboard
