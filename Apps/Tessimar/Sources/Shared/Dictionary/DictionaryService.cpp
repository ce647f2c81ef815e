#include <CommonKit/LogKit.h>
#include <Shared/Dictionary/DictionaryImportPlanner.h>
#include <Shared/Dictionary/DictionaryService.h>
#include <Shared/Dictionary/DictionaryText.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelStoreError.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>

#include <QHash>
#include <QSet>

#include <algorithm>

namespace OrvoKeyboard::DictionaryService {
namespace {

const CommonKit::LogCategory dictionaryServiceLog{QStringLiteral("DictionaryService")};
const QString manualSource = QStringLiteral("manual");

using Entries = std::vector<std::shared_ptr<DictionaryEntry>>;

// A refused save is rolled back: the shared context must not carry the change into an unrelated later save
// without its notices, nor fail every later save on the same conflict.
bool saved(ModelContext& context, const char* operation) {
    try {
        context.save();
        return true;
    } catch (const ModelStoreError& error) {
        CommonKit::logError(QStringLiteral("Dictionary %1 not saved: %2")
                                .arg(QLatin1String(operation), error.technicalDescription()),
                            dictionaryServiceLog);
        context.rollback();
        return false;
    }
}

void sendEditNotice() {
    if (auto* coordinator = PersonalDataSyncCoordinator::shared())
        coordinator->markDictionaryEdited();
}

void sendDeletionNotice(const QStringList& normalizedTerms) {
    if (auto* coordinator = PersonalDataSyncCoordinator::shared())
        coordinator->recordDictionaryDeletions(normalizedTerms);
}

// A failed lookup counts as no match.
std::shared_ptr<DictionaryEntry> fetchEntry(const QString& normalized,
                                            const std::optional<QUuid>& excludingID, ModelContext& context) {
    FetchDescriptor<DictionaryEntry> descriptor;
    Predicate predicate = Predicate::equal(QStringLiteral("normalizedTerm"), normalized);
    if (excludingID)
        predicate = predicate && Predicate::compare(QStringLiteral("id"), Predicate::Comparison::notEqual,
                                                    QVariant::fromValue(*excludingID));
    descriptor.predicate = predicate;
    descriptor.fetchLimit = 1;
    try {
        const Entries found = context.fetch(descriptor);
        return found.empty() ? nullptr : found.front();
    } catch (const ModelStoreError&) {
        return nullptr;
    }
}

// A failed fetch counts as an empty dictionary.
Entries fetchAll(ModelContext& context) {
    try {
        return context.fetch<DictionaryEntry>();
    } catch (const ModelStoreError&) {
        return {};
    }
}

} // namespace

std::optional<AddTermResult> addTerm(const QString& text, ModelContext& context) {
    const QString trimmed = dictionaryTrimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    if (auto existing = fetchEntry(dictionaryNormalized(trimmed), std::nullopt, context))
        return AddTermOutcome::alreadyExists{std::move(existing)};
    auto entry = std::make_shared<DictionaryEntry>(QUuid::createUuid(), trimmed, manualSource);
    context.insert(entry);
    if (!saved(context, "add"))
        return std::nullopt;
    sendEditNotice();
    return AddTermOutcome::added{std::move(entry)};
}

EditTermResult editTerm(const std::shared_ptr<DictionaryEntry>& entry, const QString& newText,
                        ModelContext& context) {
    const QString trimmed = dictionaryTrimmed(newText);
    if (trimmed.isEmpty())
        return EditTermOutcome::emptyTerm{};
    const QString newForm = dictionaryNormalized(trimmed);
    const QString oldForm = entry->normalizedTerm;
    if (newForm != oldForm) {
        if (auto other = fetchEntry(newForm, entry->id, context))
            return EditTermOutcome::duplicate{std::move(other)};
    }
    entry->updateTerm(trimmed);
    if (!saved(context, "edit"))
        return EditTermOutcome::notSaved{};
    // A change of case or spacing keeps the synchronised term; a rename replaces it.
    if (newForm == oldForm)
        sendEditNotice();
    else
        sendDeletionNotice({oldForm});
    return EditTermOutcome::updated{entry};
}

DictionaryImportPlan importParsedTerms(const DictionaryImportParseResult& parseResult, ModelContext& context,
                                       qint64 limit) {
    const Entries stored = fetchAll(context);
    QSet<QString> existing;
    existing.reserve(qsizetype(stored.size()));
    for (const auto& entry : stored)
        existing.insert(entry->normalizedTerm);
    DictionaryImportPlan plan =
        DictionaryImportPlanner::plan(parseResult, existing, qint64(stored.size()), limit);
    if (plan.termsToImport.isEmpty())
        return plan;
    for (const QString& term : std::as_const(plan.termsToImport))
        context.insert(std::make_shared<DictionaryEntry>(QUuid::createUuid(), term, manualSource));
    if (!saved(context, "import")) {
        plan.termsToImport.clear();
        return plan;
    }
    sendEditNotice();
    return plan;
}

qint64 cleanupDuplicates(ModelContext& context) {
    const Entries stored = fetchAll(context);
    QHash<QString, Entries> groups;
    QStringList formsInOrder;
    for (const auto& entry : stored) {
        const QString form = dictionaryNormalized(entry->term);
        if (entry->normalizedTerm != form)
            entry->normalizedTerm = form;
        auto& group = groups[form];
        if (group.empty())
            formsInOrder.append(form);
        group.push_back(entry);
    }
    qint64 removed = 0;
    for (const QString& form : std::as_const(formsInOrder)) {
        Entries& group = groups[form];
        if (group.size() < 2)
            continue;
        std::stable_sort(group.begin(), group.end(),
                         [](const auto& a, const auto& b) { return a->createdAt < b->createdAt; });
        for (auto it = group.begin() + 1; it != group.end(); ++it)
            context.remove(*it);
        removed += qint64(group.size()) - 1;
    }
    if (removed == 0)
        return 0;
    if (!saved(context, "clean-up"))
        return 0;
    // Every removed entry shares its form with the one kept, so no synchronised term disappears.
    sendEditNotice();
    return removed;
}

QStringList clearAll(ModelContext& context) {
    const Entries stored = fetchAll(context);
    if (stored.empty())
        return {};
    QStringList forms;
    forms.reserve(qsizetype(stored.size()));
    for (const auto& entry : stored) {
        forms.append(entry->normalizedTerm);
        context.remove(entry);
    }
    if (!saved(context, "clear-all"))
        return {};
    sendDeletionNotice(forms);
    return forms;
}

} // namespace OrvoKeyboard::DictionaryService
