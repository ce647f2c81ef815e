#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/UuidText.h>
#include <CommonSettings/HapticManager.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Dictionary/DictionaryImportParser.h>
#include <Shared/Dictionary/DictionaryService.h>
#include <Shared/Dictionary/DictionaryText.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelStoreError.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Views/Dictionary/DictionaryAddTermsSheetViewModel.h>
#include <MainApp/Views/Dictionary/DictionaryEntriesQuery.h>
#include <MainApp/Views/Dictionary/MyWordsViewModel.h>
#include <MainApp/Views/Root/LinuxSidebarTabState.h>
#include <algorithm>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory myWordsViewModelLog{QStringLiteral("Dictionary")};

QString myWordsText(const QString& key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

QCoro::Task<> runAfter(MyWordsViewModel::Sleep sleep, std::chrono::milliseconds delay,
                       QPointer<QObject> context, std::function<void()> action,
                       CommonKit::CancellationToken token) {
    co_await sleep(delay, token);
    if (context && !token.isCancelled())
        action();
}

} // namespace

MyWordsViewModel::MyWordsViewModel(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_context(std::move(collaborators.context))
    , m_entries(collaborators.entries)
    , m_tabState(collaborators.tabState)
    , m_channel(collaborators.channel)
    , m_notifications(collaborators.notifications ? *collaborators.notifications
                                                  : LocalNotificationCenter::shared())
    , m_sleep(collaborators.sleep ? std::move(collaborators.sleep) : Sleep(CommonKit::sleepFor))
    , m_toast(
          [this](std::chrono::milliseconds delay, QObject* context, std::function<void()> action) {
              m_waits.append(CommonKit::launch(this, [sleep = m_sleep, delay, context = QPointer(context),
                                                      action](CommonKit::CancellationToken token) {
                  return runAfter(sleep, delay, context, action, token);
              }));
          },
          this) {
    m_toast.setType(CommonUI::ToastPresenter::Info);
    m_toast.setDuration(toastDuration);
    if (m_entries)
        connect(m_entries, &DictionaryEntriesQuery::changed, this, &MyWordsViewModel::refreshRows);
    if (m_tabState)
        connect(m_tabState, &LinuxSidebarTabState::dictionarySearchTextChanged, this,
                &MyWordsViewModel::searchChanged);
    refreshRows();
}

MyWordsViewModel::~MyWordsViewModel() {
    for (const CommonKit::TaskHandle& wait : std::as_const(m_waits))
        wait.cancel();
}

QString MyWordsViewModel::searchText() const {
    return m_tabState ? m_tabState->dictionarySearchText() : m_localSearchText;
}

void MyWordsViewModel::setSearchText(const QString& text) {
    if (text == searchText())
        return;
    if (m_tabState) {
        m_tabState->setDictionarySearchText(text);
        return;
    }
    m_localSearchText = text;
    searchChanged();
}

void MyWordsViewModel::searchChanged() {
    setSelected(std::nullopt);
    Q_EMIT searchTextChanged();
    refreshRows();
}

void MyWordsViewModel::setInputMethodComposing(bool composing) {
    if (composing == m_inputMethodComposing)
        return;
    m_inputMethodComposing = composing;
    Q_EMIT inputMethodComposingChanged();
}

QString MyWordsViewModel::trimmedSearch() const {
    return dictionaryTrimmed(searchText());
}

std::optional<QString> MyWordsViewModel::candidateTerm() const {
    const DictionaryImportParseResult parsed =
        DictionaryImportParser::parseCore(trimmedSearch(), DictionaryImportSourceKind::text);
    if (!parsed.invalidLines.isEmpty() || parsed.candidates.size() != 1)
        return std::nullopt;
    return parsed.candidates.first().term;
}

QString MyWordsViewModel::searchQuery() const {
    return dictionaryNormalized(candidateTerm().value_or(trimmedSearch()));
}

std::optional<DictionaryEntry> MyWordsViewModel::exactMatch() const {
    const QString query = searchQuery();
    if (query.isEmpty() || !m_entries)
        return std::nullopt;
    for (const DictionaryEntry& entry : m_entries->entries())
        if (entry.normalizedTerm == query)
            return entry;
    return std::nullopt;
}

std::optional<QString> MyWordsViewModel::addUnavailableMessage() const {
    if (trimmedSearch().isEmpty() || exactMatch())
        return std::nullopt;
    if (!candidateTerm())
        return myWordsText(QStringLiteral("dictionary.searchAndAdd.invalidTerm"));
    if (m_entries && m_entries->count() >= AppConfig::dictionaryTermLimit)
        return myWordsText(QStringLiteral("dictionary.import.invalid.overLimitFormat %@"),
                           {QStringLiteral("1")});
    return std::nullopt;
}

bool MyWordsViewModel::canAddTerm() const {
    return !trimmedSearch().isEmpty() && !exactMatch() && !addUnavailableMessage();
}

QString MyWordsViewModel::addButtonTitle() const {
    return myWordsText(QStringLiteral("dictionary.searchAndAdd.addFormat %@"), {candidateTermValue()});
}

QString MyWordsViewModel::contentState() const {
    if (!m_entries || m_entries->count() == 0)
        return QStringLiteral("empty");
    return m_rows.rowCount() > 0 ? QStringLiteral("list") : QStringLiteral("noResults");
}

QList<DictionaryEntry> MyWordsViewModel::visibleEntries() const {
    if (!m_entries)
        return {};
    QList<DictionaryEntry> sorted = m_entries->entries();
    std::stable_sort(sorted.begin(), sorted.end(), [](const DictionaryEntry& a, const DictionaryEntry& b) {
        return a.createdAt > b.createdAt;
    });
    const QString query = searchQuery();
    if (query.isEmpty())
        return sorted;
    QList<DictionaryEntry> visible;
    for (const DictionaryEntry& entry : std::as_const(sorted))
        if (entry.normalizedTerm.contains(query))
            visible.append(entry);
    return visible;
}

void MyWordsViewModel::refreshRows() {
    m_rows.setEntries(visibleEntries());
    Q_EMIT derivedChanged();
}

QString MyWordsViewModel::text(const QString& key, const QStringList& arguments) const {
    return myWordsText(key, arguments);
}

QString MyWordsViewModel::selectedEntryIdText() const {
    return m_selectedEntryId ? CommonKit::uuidText(*m_selectedEntryId) : QString();
}

QString MyWordsViewModel::highlightedEntryIdText() const {
    return m_highlightedEntryId ? CommonKit::uuidText(*m_highlightedEntryId) : QString();
}

void MyWordsViewModel::handleSubmit() {
    if (m_inputMethodComposing)
        return;
    if (const auto match = exactMatch()) {
        select(match->id);
        return;
    }
    handleAdd();
}

void MyWordsViewModel::handleAdd() {
    if (!canAddTerm() || m_inputMethodComposing || !m_context)
        return;
    const std::optional<QString> candidate = candidateTerm();
    if (!candidate)
        return;
    CommonSettings::HapticManager::shared().selection();
    const std::optional<AddTermResult> result = DictionaryService::addTerm(*candidate, *m_context);
    if (!result)
        return;
    setSearchText(QString());
    requestFieldFocus();
    if (const auto* existing = std::get_if<AddTermOutcome::alreadyExists>(&*result)) {
        showInfoToast(myWordsText(QStringLiteral("dictionary.toast.alreadyExists")));
        highlightAndScroll(existing->entry->id);
        return;
    }
    const QUuid added = std::get<AddTermOutcome::added>(*result).entry->id;
    notifyDictionaryChanged();
    showInfoToast(myWordsText(QStringLiteral("dictionary.toast.added")));
    highlightAndScroll(added);
}

std::shared_ptr<DictionaryEntry> MyWordsViewModel::fetchEntry(const QString& entryId) {
    const QUuid id(entryId);
    if (id.isNull() || !m_context)
        return nullptr;
    FetchDescriptor<DictionaryEntry> descriptor;
    descriptor.predicate = Predicate::equal(QStringLiteral("id"), QVariant::fromValue(id));
    descriptor.fetchLimit = 1;
    try {
        const auto found = m_context->fetch(descriptor);
        if (found.empty())
            return nullptr;
        // The context may still hold the entry as it read it before another context saved it; read the
        // row again so that the change is made to what the store holds.
        m_context->refresh(found.front());
        return found.front();
    } catch (const ModelStoreError& error) {
        CommonKit::logWarning(
            QStringLiteral("Dictionary entry not fetched: %1").arg(error.technicalDescription()),
            myWordsViewModelLog);
        return nullptr;
    }
}

void MyWordsViewModel::renameEntry(const QString& entryId, const QString& newTerm) {
    const auto entry = fetchEntry(entryId);
    if (!entry)
        return;
    CommonSettings::HapticManager::shared().selection();
    const EditTermResult result = DictionaryService::editTerm(entry, newTerm, *m_context);
    if (std::holds_alternative<EditTermOutcome::updated>(result)) {
        notifyDictionaryChanged();
    } else if (const auto* duplicate = std::get_if<EditTermOutcome::duplicate>(&result)) {
        showInfoToast(myWordsText(QStringLiteral("dictionary.toast.alreadyExists")));
        highlightAndScroll(duplicate->entry->id);
    }
}

void MyWordsViewModel::deleteEntry(const QString& entryId) {
    const auto entry = fetchEntry(entryId);
    if (!entry)
        return;
    const QString normalizedTerm = entry->normalizedTerm;
    m_context->remove(entry);
    try {
        m_context->save();
    } catch (const ModelStoreError& error) {
        // The row stays: nothing may tell the helper or the account of a deletion the store does not
        // hold, and the shared context must not carry it into a later save.
        CommonKit::logError(
            QStringLiteral("Dictionary deletion not saved: %1").arg(error.technicalDescription()),
            myWordsViewModelLog);
        m_context->rollback();
        return;
    }
    if (auto* coordinator = PersonalDataSyncCoordinator::shared())
        coordinator->recordDictionaryDeletions({normalizedTerm});
    notifyDictionaryChanged();
}

void MyWordsViewModel::clearSearch() {
    setSearchText(QString());
    requestFieldFocus();
}

void MyWordsViewModel::openImportSheet() {
    if (m_importSheet || !m_context || !m_entries)
        return;
    DictionaryAddTermsSheetViewModel::Collaborators sheet;
    sheet.context = m_context;
    sheet.entries = m_entries;
    sheet.sleep = m_sleep;
    sheet.onImported = [list = QPointer(this)](const DictionaryImportPlan& plan) {
        if (list)
            list->handleImport(plan);
    };
    m_importSheet = DictionaryAddTermsSheetViewModel::make(std::move(sheet));
    connect(m_importSheet.get(), &DictionaryAddTermsSheetViewModel::dismissRequested, this,
            &MyWordsViewModel::closeImportSheet);
    Q_EMIT importSheetChanged();
}

void MyWordsViewModel::closeImportSheet() {
    if (!m_importSheet)
        return;
    // A running import keeps its sheet alive until it ends.
    m_importSheet->disappeared();
    disconnect(m_importSheet.get(), nullptr, this, nullptr);
    m_importSheet.reset();
    Q_EMIT importSheetChanged();
}

void MyWordsViewModel::handleImport(const DictionaryImportPlan& plan) {
    const qsizetype imported = plan.termsToImport.size();
    if (imported == 0)
        return;
    notifyDictionaryChanged();
    showInfoToast(TessimarCore::LocalizedStrings::localizedCount(
        QStringLiteral("dictionary.import.toast.importedFormat %@"), imported, {QString::number(imported)}));
}

void MyWordsViewModel::activate() {
    if (m_context && DictionaryService::cleanupDuplicates(*m_context) > 0)
        notifyDictionaryChanged();
    requestFieldFocus();
}

void MyWordsViewModel::notifyDictionaryChanged() {
    m_notifications.post(AppConfig::dictionaryChangedNotification());
    if (m_channel)
        m_channel->post(AppConfig::dictionaryUpdatedNotification(), std::nullopt,
                        {{AppConfig::dictionaryUpdateSourceKey,
                          AppConfig::rawValue(AppConfig::DictionaryUpdateSource::manualUI)}});
}

void MyWordsViewModel::requestFieldFocus() {
    ++m_addFieldFocusRequest;
    Q_EMIT addFieldFocusRequestChanged();
}

void MyWordsViewModel::showInfoToast(const QString& message) {
    m_toast.setMessage(message);
    m_toast.setType(CommonUI::ToastPresenter::Info);
    m_toast.setPresented(true);
}

void MyWordsViewModel::highlightAndScroll(const QUuid& id) {
    m_highlightedEntryId = id;
    m_rows.setMarks(m_highlightedEntryId, m_selectedEntryId);
    Q_EMIT marksChanged();
    m_scrollTargetId = id;
    Q_EMIT scrollRequested(CommonKit::uuidText(id));
    m_waits.removeIf([](const CommonKit::TaskHandle& wait) { return wait.isFinished(); });
    m_waits.append(CommonKit::launch(this, [this, id, sleep = m_sleep](CommonKit::CancellationToken token) {
        return runAfter(
            sleep, highlightDuration, this,
            [this, id] {
                // A newer highlight stays.
                if (m_highlightedEntryId != id)
                    return;
                m_highlightedEntryId.reset();
                m_rows.setMarks(m_highlightedEntryId, m_selectedEntryId);
                Q_EMIT marksChanged();
            },
            token);
    }));
}

void MyWordsViewModel::select(const QUuid& id) {
    setSelected(id);
    m_scrollTargetId = id;
    Q_EMIT scrollRequested(CommonKit::uuidText(id));
}

void MyWordsViewModel::setSelected(std::optional<QUuid> id) {
    if (id == m_selectedEntryId)
        return;
    m_selectedEntryId = id;
    m_rows.setMarks(m_highlightedEntryId, m_selectedEntryId);
    Q_EMIT marksChanged();
}

} // namespace OrvoKeyboard
