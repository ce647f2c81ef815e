#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QUuid>

#include <MainApp/Views/History/HistoryCardRowPosition.h>
#include <MainApp/Views/History/HistoryRowViewModel.h>
#include <memory>
#include <optional>
#include <vector>

namespace OrvoKeyboard {

struct TranscriptionRecord;

// The history list's content: one header per day, newest first, each followed by that day's records as
// the rows of one card, with each row's card position and whether the feedback form opens under it. A
// record keeps its row model while it stays loaded (its hover and copy state too); a new list is applied
// as the removal and insertion of what changed between the common head and tail, so the view keeps its
// delegates and its scroll position. Main thread.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // "header" or "row".
        KindRole = Qt::UserRole + 1,
        LabelRole,
        IsFirstSectionRole,
        RecordIdRole,
        PositionRole,
        RowRole,
        ShowsFeedbackRole,
    };

    struct Entry {
        // A header's day, or nothing for a row.
        std::optional<QDateTime> day;
        QString label;
        bool isFirstSection = false;
        QUuid recordId;
        HistoryCardRowPosition position = HistoryCardRowPosition::only;
    };

    HistoryListModel(HistoryRowViewModel::Sleep sleep, HistoryRowViewModel::CopyText copyText,
                     QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Groups the loaded records by their day, as of `now`.
    void setRecords(const std::vector<std::shared_ptr<TranscriptionRecord>>& records, const QDateTime& now);
    void setFeedbackRecord(const std::optional<QUuid>& recordId);

    const QList<Entry>& entries() const { return m_entries; }
    HistoryRowViewModel* row(const QUuid& recordId) const { return m_rows.value(recordId); }
    QList<HistoryRowViewModel*> rows() const { return m_rows.values(); }

Q_SIGNALS:
    // A row's button or menu entry other than copy.
    void rowActionRequested(const QUuid& recordId, const QString& action);

private:
    static QString keyOf(const Entry& entry);
    HistoryRowViewModel* rowFor(const std::shared_ptr<TranscriptionRecord>& record);
    // A row no longer listed goes at once when no view shows it, else once its last view has gone (the
    // view releases a removed delegate late, and the list may change again before it does).
    static void retire(HistoryRowViewModel* row);

    HistoryRowViewModel::Sleep m_sleep;
    HistoryRowViewModel::CopyText m_copyText;
    QList<Entry> m_entries;
    QHash<QUuid, HistoryRowViewModel*> m_rows;
    std::optional<QUuid> m_feedbackRecord;
};

} // namespace OrvoKeyboard
