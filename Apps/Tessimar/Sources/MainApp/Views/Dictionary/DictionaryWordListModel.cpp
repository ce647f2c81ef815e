#include <CommonKit/UuidText.h>

#include <MainApp/Views/Dictionary/DictionaryWordListModel.h>

namespace OrvoKeyboard {

DictionaryWordListModel::DictionaryWordListModel(QObject* parent)
    : QAbstractListModel(parent) {}

int DictionaryWordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant DictionaryWordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const DictionaryEntry& entry = m_entries.at(index.row());
    switch (role) {
    case EntryIdRole:
        return CommonKit::uuidText(entry.id);
    case TermRole:
        return entry.term;
    case SourceRole:
        return entry.source.value_or(QString());
    case IsHighlightedRole:
        return entry.id == m_highlighted || entry.id == m_selected;
    case IsSelectedRole:
        return entry.id == m_selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> DictionaryWordListModel::roleNames() const {
    return {{EntryIdRole, "entryId"},
            {TermRole, "term"},
            {SourceRole, "source"},
            {IsHighlightedRole, "isHighlighted"},
            {IsSelectedRole, "isSelected"}};
}

int DictionaryWordListModel::rowOf(const QString& entryId) const {
    const QUuid id(entryId);
    for (qsizetype row = 0; row < m_entries.size(); ++row)
        if (m_entries.at(row).id == id)
            return int(row);
    return -1;
}

void DictionaryWordListModel::setEntries(QList<DictionaryEntry> entries) {
    auto same = [](const DictionaryEntry& a, const DictionaryEntry& b) { return a.id == b.id; };
    qsizetype head = 0;
    while (head < m_entries.size() && head < entries.size() && same(m_entries.at(head), entries.at(head)))
        ++head;
    qsizetype tail = 0;
    while (tail < m_entries.size() - head && tail < entries.size() - head &&
           same(m_entries.at(m_entries.size() - 1 - tail), entries.at(entries.size() - 1 - tail)))
        ++tail;
    const qsizetype removed = m_entries.size() - head - tail;
    const qsizetype inserted = entries.size() - head - tail;
    if (removed > 0) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        m_entries.remove(head, removed);
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, int(head), int(head + inserted - 1));
        for (qsizetype i = 0; i < inserted; ++i)
            m_entries.insert(head + i, entries.at(head + i));
        endInsertRows();
    }
    // Rows that stayed may carry a new term.
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        if (m_entries.at(row).term == entries.at(row).term &&
            m_entries.at(row).source == entries.at(row).source)
            continue;
        m_entries[row] = entries.at(row);
        Q_EMIT dataChanged(index(int(row)), index(int(row)), {TermRole, SourceRole});
    }
}

void DictionaryWordListModel::setMarks(std::optional<QUuid> highlighted, std::optional<QUuid> selected) {
    const auto oldHighlighted = std::exchange(m_highlighted, highlighted);
    const auto oldSelected = std::exchange(m_selected, selected);
    for (const auto& id : {oldHighlighted, oldSelected, m_highlighted, m_selected})
        markChanged(id);
}

void DictionaryWordListModel::markChanged(const std::optional<QUuid>& id) {
    if (!id)
        return;
    const int row = rowOf(CommonKit::uuidText(*id));
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {IsHighlightedRole, IsSelectedRole});
}

} // namespace OrvoKeyboard
