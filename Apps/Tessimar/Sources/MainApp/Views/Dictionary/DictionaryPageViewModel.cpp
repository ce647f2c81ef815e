#include <Shared/Dictionary/DictionaryService.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Dictionary/DictionaryPageViewModel.h>
#include <MainApp/Views/Root/LinuxSidebarTabState.h>

namespace OrvoKeyboard {

namespace {

QString pageText(const QString& key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

MyWordsViewModel::Collaborators withQuery(MyWordsViewModel::Collaborators words,
                                          DictionaryEntriesQuery& query) {
    words.entries = &query;
    return words;
}

} // namespace

DictionaryPageViewModel::DictionaryPageViewModel(Collaborators collaborators, bool isActive, QObject* parent)
    : QObject(parent)
    , m_context(collaborators.words.context)
    , m_tabState(collaborators.words.tabState)
    , m_syncCoordinator(collaborators.sync ? std::move(collaborators.sync)
                                           : std::function<PersonalDataSyncCoordinator*()>(
                                                 &PersonalDataSyncCoordinator::shared))
    , m_entries(m_context->container())
    , m_budget(m_entries)
    , m_words(std::make_unique<MyWordsViewModel>(withQuery(std::move(collaborators.words), m_entries))) {
    connect(&m_entries, &DictionaryEntriesQuery::changed, this, &DictionaryPageViewModel::entriesChanged);
    if (m_tabState)
        connect(m_tabState, &LinuxSidebarTabState::dictionarySelectedTabChanged, this,
                &DictionaryPageViewModel::selectedTabChanged);
    setActive(isActive);
}

DictionaryPageViewModel::~DictionaryPageViewModel() {
    m_sync.cancel();
}

DictionaryProfileHelper::Tab DictionaryPageViewModel::selectedTab() const {
    return m_tabState ? m_tabState->dictionarySelectedTab() : DictionaryProfileHelper::Tab::myWords;
}

void DictionaryPageViewModel::setActive(bool active) {
    if (active == m_isActive)
        return;
    m_isActive = active;
    Q_EMIT isActiveChanged();
    if (active)
        activated();
}

void DictionaryPageViewModel::activated() {
    m_words->activate();
    m_sync.cancel();
    m_sync = CommonKit::launch(
        this, [coordinator = QPointer(m_syncCoordinator())](CommonKit::CancellationToken) -> QCoro::Task<> {
            if (coordinator)
                co_await coordinator->syncAll();
        });
}

QString DictionaryPageViewModel::termCountText() const {
    return TessimarCore::LocalizedStrings::localizedCount(QStringLiteral("dictionary.termCount %@"),
                                                          termCount(), {QString::number(termCount())});
}

QString DictionaryPageViewModel::clearAllConfirmationMessage() const {
    return TessimarCore::LocalizedStrings::localizedCount(
        QStringLiteral("dictionary.clearAll.confirm.message %@"), termCount(),
        {QString::number(termCount())});
}

QString DictionaryPageViewModel::text(const QString& key, const QStringList& arguments) const {
    return pageText(key, arguments);
}

void DictionaryPageViewModel::requestClearAll() {
    if (canClearAll())
        setConfirmation(true);
}

void DictionaryPageViewModel::confirmClearAll() {
    setConfirmation(false);
    DictionaryService::clearAll(*m_context);
    m_words->notifyDictionaryChanged();
}

void DictionaryPageViewModel::cancelClearAll() {
    setConfirmation(false);
}

void DictionaryPageViewModel::setConfirmation(bool shown) {
    if (shown == m_showClearAllConfirmation)
        return;
    m_showClearAllConfirmation = shown;
    Q_EMIT confirmationChanged();
}

} // namespace OrvoKeyboard
