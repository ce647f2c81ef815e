#pragma once

#include <CommonKit/TaskLauncher.h>
#include <Shared/Dictionary/DictionaryProfileHelper.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <MainApp/Views/Dictionary/DictionaryBudgetViewModel.h>
#include <MainApp/Views/Dictionary/DictionaryEntriesQuery.h>
#include <MainApp/Views/Dictionary/MyWordsViewModel.h>
#include <functional>
#include <memory>

namespace OrvoKeyboard {

class PersonalDataSyncCoordinator;

// The dictionary page: the header with the title, the term count and the budget, the word list of the
// selected tab, the sync with the account each time the page becomes active, and clear-all behind a
// confirmation. The selected tab and the search text live in the window's sidebar state when one is given,
// otherwise in the page for its life. Main thread.
class DictionaryPageViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedTab READ selectedTabRawValue NOTIFY selectedTabChanged)
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY isActiveChanged)
    Q_PROPERTY(QString termCountText READ termCountText NOTIFY entriesChanged)
    Q_PROPERTY(bool canClearAll READ canClearAll NOTIFY entriesChanged)
    Q_PROPERTY(bool showClearAllConfirmation READ showClearAllConfirmation NOTIFY confirmationChanged)
    Q_PROPERTY(QString clearAllConfirmationMessage READ clearAllConfirmationMessage NOTIFY entriesChanged)
    Q_PROPERTY(OrvoKeyboard::MyWordsViewModel* words READ words CONSTANT)
    Q_PROPERTY(OrvoKeyboard::DictionaryBudgetViewModel* budget READ budget CONSTANT)

public:
    struct Collaborators {
        // The list's collaborators; its query is the page's.
        MyWordsViewModel::Collaborators words;
        // Default: PersonalDataSyncCoordinator::shared() at each activation; nothing: no sync.
        std::function<PersonalDataSyncCoordinator*()> sync;
    };

    // `isActive` as the window passes it (true): the list runs its activation and the sync starts.
    explicit DictionaryPageViewModel(Collaborators collaborators, bool isActive = true,
                                     QObject* parent = nullptr);
    ~DictionaryPageViewModel() override;

    DictionaryProfileHelper::Tab selectedTab() const;
    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    int termCount() const { return int(m_entries.count()); }
    QString termCountText() const;
    bool canClearAll() const { return termCount() > 0; }
    bool showClearAllConfirmation() const { return m_showClearAllConfirmation; }
    QString clearAllConfirmationMessage() const;
    MyWordsViewModel* words() { return m_words.get(); }
    DictionaryBudgetViewModel* budget() { return &m_budget; }
    DictionaryEntriesQuery& entries() { return m_entries; }
    // The sync started at the last activation.
    const CommonKit::TaskHandle& syncTask() const { return m_sync; }

    Q_INVOKABLE QString text(const QString& key, const QStringList& arguments = {}) const;
    // The menu's clear-all command: asks for the confirmation (nothing while the dictionary is empty).
    Q_INVOKABLE void requestClearAll();
    // The confirmation's delete action: removes every term and posts the two notices, even when nothing
    // was removed.
    Q_INVOKABLE void confirmClearAll();
    Q_INVOKABLE void cancelClearAll();

Q_SIGNALS:
    void selectedTabChanged();
    void isActiveChanged();
    void entriesChanged();
    void confirmationChanged();

private:
    QString selectedTabRawValue() const { return DictionaryProfileHelper::rawValue(selectedTab()); }
    void activated();
    void setConfirmation(bool shown);

    std::shared_ptr<ModelContext> m_context;
    QPointer<LinuxSidebarTabState> m_tabState;
    std::function<PersonalDataSyncCoordinator*()> m_syncCoordinator;
    DictionaryEntriesQuery m_entries;
    DictionaryBudgetViewModel m_budget;
    std::unique_ptr<MyWordsViewModel> m_words;
    bool m_isActive = false;
    bool m_showClearAllConfirmation = false;
    CommonKit::TaskHandle m_sync;
};

} // namespace OrvoKeyboard
