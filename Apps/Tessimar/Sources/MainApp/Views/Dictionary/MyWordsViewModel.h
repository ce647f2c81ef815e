#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonUI/ToastPresenter.h>
#include <Shared/Dictionary/DictionaryImportPlan.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <MainApp/Views/Dictionary/DictionaryWordListModel.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class DictionaryAddTermsSheetViewModel;
class DictionaryEntriesQuery;
class InterProcessChannel;
class LinuxSidebarTabState;
class LocalNotificationCenter;
class ModelContext;

// The dictionary page's word list: one field that filters the terms and adds the one it holds, the rows
// newest first with their renames and deletions, the import sheet, the toast, and the notices after every
// change (the in-process "dictionaryChanged", then ".dictionaryUpdated" with the source "manual_ui" to the
// helper). Writes go through DictionaryService on the page's context, except a deletion, which this model
// makes itself; an operation fetches its entry by id in that context when it runs. A deletion the store
// refuses is logged and rolled back, and nothing is recorded or posted: the row stays. Main thread.
class MyWordsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool inputMethodComposing READ inputMethodComposing WRITE setInputMethodComposing NOTIFY
                   inputMethodComposingChanged)
    Q_PROPERTY(QString candidateTerm READ candidateTermValue NOTIFY derivedChanged)
    Q_PROPERTY(bool canAddTerm READ canAddTerm NOTIFY derivedChanged)
    Q_PROPERTY(QString addButtonTitle READ addButtonTitle NOTIFY derivedChanged)
    Q_PROPERTY(QString addUnavailableMessage READ addUnavailableMessageValue NOTIFY derivedChanged)
    // "empty", "list" or "noResults".
    Q_PROPERTY(QString contentState READ contentState NOTIFY derivedChanged)
    Q_PROPERTY(OrvoKeyboard::DictionaryWordListModel* entries READ entriesModel CONSTANT)
    Q_PROPERTY(int addFieldFocusRequest READ addFieldFocusRequest NOTIFY addFieldFocusRequestChanged)
    Q_PROPERTY(QString selectedEntryId READ selectedEntryIdText NOTIFY marksChanged)
    Q_PROPERTY(QString highlightedEntryId READ highlightedEntryIdText NOTIFY marksChanged)
    Q_PROPERTY(CommonUI::ToastPresenter* toast READ toast CONSTANT)
    Q_PROPERTY(bool showImportSheet READ showImportSheet NOTIFY importSheetChanged)
    Q_PROPERTY(OrvoKeyboard::DictionaryAddTermsSheetViewModel* importSheet READ importSheet NOTIFY
                   importSheetChanged)

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    struct Collaborators {
        // The page's context: the main window's.
        std::shared_ptr<ModelContext> context;
        // The page's live query of every entry.
        DictionaryEntriesQuery* entries = nullptr;
        // Where the search text lives while the page comes and goes; none: this model keeps its own.
        LinuxSidebarTabState* tabState = nullptr;
        // Where the helper is told; none: it is not.
        InterProcessChannel* channel = nullptr;
        // Default: LocalNotificationCenter::shared().
        LocalNotificationCenter* notifications = nullptr;
        // The highlight's, the toast's and the sheet's waits; default CommonKit::sleepFor.
        Sleep sleep;
    };

    static constexpr std::chrono::milliseconds highlightDuration{1500};
    static constexpr double toastDuration = 1.6;

    explicit MyWordsViewModel(Collaborators collaborators, QObject* parent = nullptr);
    ~MyWordsViewModel() override;

    QString searchText() const;
    void setSearchText(const QString& text);
    bool inputMethodComposing() const { return m_inputMethodComposing; }
    void setInputMethodComposing(bool composing);

    // The one term the search text stands for: a single valid line, white space collapsed.
    std::optional<QString> candidateTerm() const;
    // The entry whose normalised form is the search's, first in the query's order.
    std::optional<DictionaryEntry> exactMatch() const;
    std::optional<QString> addUnavailableMessage() const;
    bool canAddTerm() const;
    QString addButtonTitle() const;
    QString contentState() const;
    // Every entry newest first (a stable sort), then filtered by the search's normalised form.
    QList<DictionaryEntry> visibleEntries() const;
    DictionaryWordListModel* entriesModel() { return &m_rows; }
    int addFieldFocusRequest() const { return m_addFieldFocusRequest; }
    std::optional<QUuid> selectedEntryId() const { return m_selectedEntryId; }
    std::optional<QUuid> highlightedEntryId() const { return m_highlightedEntryId; }
    std::optional<QUuid> scrollTargetId() const { return m_scrollTargetId; }
    CommonUI::ToastPresenter* toast() { return &m_toast; }
    bool showImportSheet() const { return bool(m_importSheet); }
    DictionaryAddTermsSheetViewModel* importSheet() const { return m_importSheet.get(); }

    Q_INVOKABLE QString text(const QString& key, const QStringList& arguments = {}) const;

    // Return in the add field: selects the exact match, else adds.
    Q_INVOKABLE void handleSubmit();
    Q_INVOKABLE void handleAdd();
    Q_INVOKABLE void renameEntry(const QString& entryId, const QString& newTerm);
    Q_INVOKABLE void deleteEntry(const QString& entryId);
    // The clear button: empties the search and asks the field for the focus.
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void openImportSheet();
    // The sheet closed (Cancel, Escape, or after its import).
    Q_INVOKABLE void closeImportSheet();
    // The sheet's import inserted terms.
    void handleImport(const DictionaryImportPlan& plan);
    // The page came on screen active, or became active: duplicates go, the field takes the focus.
    void activate();
    // The in-process notice, then the helper's.
    void notifyDictionaryChanged();

Q_SIGNALS:
    void searchTextChanged();
    void inputMethodComposingChanged();
    void derivedChanged();
    void addFieldFocusRequestChanged();
    void marksChanged();
    void importSheetChanged();
    // The list centres the row of `entryId`, animated; each highlight or selection asks again.
    void scrollRequested(const QString& entryId);

private:
    QString trimmedSearch() const;
    QString searchQuery() const;
    QString candidateTermValue() const { return candidateTerm().value_or(QString()); }
    QString addUnavailableMessageValue() const { return addUnavailableMessage().value_or(QString()); }
    QString selectedEntryIdText() const;
    QString highlightedEntryIdText() const;
    std::shared_ptr<DictionaryEntry> fetchEntry(const QString& entryId);
    void requestFieldFocus();
    void showInfoToast(const QString& message);
    void highlightAndScroll(const QUuid& id);
    void select(const QUuid& id);
    void setSelected(std::optional<QUuid> id);
    void refreshRows();
    void searchChanged();

    std::shared_ptr<ModelContext> m_context;
    QPointer<DictionaryEntriesQuery> m_entries;
    QPointer<LinuxSidebarTabState> m_tabState;
    QPointer<InterProcessChannel> m_channel;
    LocalNotificationCenter& m_notifications;
    Sleep m_sleep;

    QString m_localSearchText;
    bool m_inputMethodComposing = false;
    int m_addFieldFocusRequest = 0;
    std::optional<QUuid> m_selectedEntryId;
    std::optional<QUuid> m_highlightedEntryId;
    std::optional<QUuid> m_scrollTargetId;
    DictionaryWordListModel m_rows;
    CommonUI::ToastPresenter m_toast;
    std::shared_ptr<DictionaryAddTermsSheetViewModel> m_importSheet;
    // The waits still running, cancelled when this model goes.
    QList<CommonKit::TaskHandle> m_waits;
};

} // namespace OrvoKeyboard
