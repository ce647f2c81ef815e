#include <CommonKit/UuidText.h>
#include <Shared/Models/HistoryCalendar.h>
#include <Shared/Models/TranscriptionRecord.h>

#include <QSet>

#include <MainApp/Views/History/HistoryListModel.h>

namespace OrvoKeyboard {

HistoryListModel::HistoryListModel(HistoryRowViewModel::Sleep sleep, HistoryRowViewModel::CopyText copyText,
                                   QObject* parent)
    : QAbstractListModel(parent)
    , m_sleep(std::move(sleep))
    , m_copyText(std::move(copyText)) {}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry& entry = m_entries.at(index.row());
    switch (role) {
    case KindRole:
        return entry.day ? QStringLiteral("header") : QStringLiteral("row");
    case LabelRole:
        return entry.label;
    case IsFirstSectionRole:
        return entry.isFirstSection;
    case RecordIdRole:
        return entry.day ? QString() : CommonKit::uuidText(entry.recordId);
    case PositionRole:
        return HistoryCardRowPositions::rawValue(entry.position);
    case RowRole:
        return QVariant::fromValue<QObject*>(entry.day ? nullptr : m_rows.value(entry.recordId));
    case ShowsFeedbackRole:
        return !entry.day && m_feedbackRecord == entry.recordId;
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const {
    return {{KindRole, "kind"},
            {LabelRole, "label"},
            {IsFirstSectionRole, "isFirstSection"},
            {RecordIdRole, "recordId"},
            {PositionRole, "position"},
            {RowRole, "row"},
            {ShowsFeedbackRole, "showsFeedback"}};
}

QString HistoryListModel::keyOf(const Entry& entry) {
    return entry.day ? QStringLiteral("day:") + entry.day->toString(Qt::ISODate)
                     : CommonKit::uuidText(entry.recordId);
}

HistoryRowViewModel* HistoryListModel::rowFor(const std::shared_ptr<TranscriptionRecord>& record) {
    if (HistoryRowViewModel* row = m_rows.value(record->id)) {
        row->setRecord(record);
        return row;
    }
    auto* row = new HistoryRowViewModel(record, m_sleep, m_copyText, this);
    connect(row, &HistoryRowViewModel::actionRequested, this, &HistoryListModel::rowActionRequested);
    m_rows.insert(record->id, row);
    return row;
}

void HistoryListModel::retire(HistoryRowViewModel* row) {
    if (row->viewCount() == 0) {
        delete row;
        return;
    }
    connect(row, &HistoryRowViewModel::lastViewDisappeared, row, &QObject::deleteLater);
}

void HistoryListModel::setRecords(const std::vector<std::shared_ptr<TranscriptionRecord>>& records,
                                  const QDateTime& now) {
    QList<Entry> entries;
    QSet<QUuid> shown;
    const auto sections = HistoryCalendar(now).groupedByDate(records);
    for (size_t section = 0; section < sections.size(); ++section) {
        const HistoryCalendar::DateSection& group = sections[section];
        entries.append({group.date, group.label, section == 0, {}, HistoryCardRowPosition::only});
        const qsizetype count = qsizetype(group.records.size());
        for (qsizetype index = 0; index < count; ++index) {
            const auto& record = group.records[size_t(index)];
            rowFor(record);
            shown.insert(record->id);
            entries.append({std::nullopt, {}, false, record->id, HistoryCardRowPositions::of(index, count)});
        }
    }

    qsizetype head = 0;
    while (head < m_entries.size() && head < entries.size() && keyOf(m_entries[head]) == keyOf(entries[head]))
        ++head;
    qsizetype tail = 0;
    while (tail < m_entries.size() - head && tail < entries.size() - head &&
           keyOf(m_entries[m_entries.size() - 1 - tail]) == keyOf(entries[entries.size() - 1 - tail]))
        ++tail;
    const qsizetype removedEnd = m_entries.size() - tail;
    if (removedEnd > head) {
        beginRemoveRows({}, int(head), int(removedEnd - 1));
        m_entries.remove(head, removedEnd - head);
        endRemoveRows();
    }
    const qsizetype insertedEnd = entries.size() - tail;
    if (insertedEnd > head) {
        beginInsertRows({}, int(head), int(insertedEnd - 1));
        for (qsizetype index = head; index < insertedEnd; ++index)
            m_entries.insert(index, entries[index]);
        endInsertRows();
    }
    // Kept entries may have moved within their card or taken a new day label.
    m_entries = entries;
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size() - 1)),
                           {LabelRole, IsFirstSectionRole, PositionRole, ShowsFeedbackRole});

    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        retire(it.value());
        it = m_rows.erase(it);
    }
}

void HistoryListModel::setFeedbackRecord(const std::optional<QUuid>& recordId) {
    if (recordId == m_feedbackRecord)
        return;
    m_feedbackRecord = recordId;
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size() - 1)), {ShowsFeedbackRole});
}

} // namespace OrvoKeyboard
