#include <CommonKit/SerialQueue.h>
#include <Shared/Dictionary/DictionaryTermsRepository.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Models/DictionaryProfile.h>
#include <Shared/Persistence/ModelContainer.h>
#include <Shared/Persistence/ModelContext.h>

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QSet>

#include <exception>

namespace OrvoKeyboard {
namespace {

// A fetch's outcome, carried back to the awaiting thread: the terms, or the error to rethrow there.
struct FetchOutcome {
    std::optional<QStringList> terms;
    std::exception_ptr error;
};

FetchOutcome fetchOnQueue(const std::shared_ptr<ModelContainer>& container) {
    try {
        ModelContext context(container);
        QStringList customTerms;
        // No sort order: rows come by primary key, so insertion order decides the surviving spelling and
        // which terms fall beyond the limit.
        for (const auto& entry : context.fetch<DictionaryEntry>())
            customTerms.append(entry->term);
        FetchDescriptor<DictionaryProfile> profileQuery;
        profileQuery.predicate =
            Predicate::equal(QStringLiteral("id"), QVariant::fromValue(DictionaryProfile::defaultId()));
        profileQuery.fetchLimit = 1;
        // The enabled packages are read, but no package terms are stored to add yet.
        context.fetch(profileQuery);
        return {DictionaryTermsRepository::finalize(customTerms, {}), nullptr};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

} // namespace

DictionaryTermsRepository::DictionaryTermsRepository(std::shared_ptr<ModelContainer> modelContainer)
    : m_modelContainer(std::move(modelContainer))
    , m_queue(std::make_shared<CommonKit::SerialQueue>()) {}

DictionaryTermsRepository::~DictionaryTermsRepository() = default;

QCoro::Task<std::optional<QStringList>> DictionaryTermsRepository::fetchTerms() {
    auto promise = std::make_shared<QPromise<FetchOutcome>>();
    QFuture<FetchOutcome> future = promise->future();
    promise->start();
    m_queue->async([promise, container = m_modelContainer] {
        promise->addResult(fetchOnQueue(container));
        promise->finish();
    });
    FetchOutcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.terms);
}

std::optional<QStringList> DictionaryTermsRepository::finalize(const QStringList& customTerms,
                                                               const QStringList& packageTerms) {
    QStringList merged;
    QSet<QString> seen;
    for (const QStringList* terms : {&customTerms, &packageTerms}) {
        for (const QString& term : *terms) {
            if (merged.size() == termLimit)
                return merged;
            const QString key = term.toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            merged.append(term);
        }
    }
    if (merged.isEmpty())
        return std::nullopt;
    return merged;
}

} // namespace OrvoKeyboard
