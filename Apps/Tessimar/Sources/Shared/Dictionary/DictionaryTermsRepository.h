#pragma once

#include <QCoroTask>
#include <QStringList>

#include <memory>
#include <optional>

namespace CommonKit {
class SerialQueue;
}

namespace OrvoKeyboard {

class ModelContainer;

// Reads the user's custom terms for recognition: each fetch runs on a thread of the repository's own, one
// after another, with a context of its own that is dropped when the fetch ends, so the helper holds no
// store objects between refreshes.
class DictionaryTermsRepository {
public:
    // The most terms recognition is given.
    static constexpr qsizetype termLimit = 5000;

    explicit DictionaryTermsRepository(std::shared_ptr<ModelContainer> modelContainer);
    ~DictionaryTermsRepository();
    DictionaryTermsRepository(const DictionaryTermsRepository&) = delete;
    DictionaryTermsRepository& operator=(const DictionaryTermsRepository&) = delete;

    // The stored terms in the store's order (by row), the first written form of each lower-cased key, at
    // most termLimit; nothing when there are none. Throws ModelStoreError. Await it on a thread with an
    // event loop; it resumes there.
    QCoro::Task<std::optional<QStringList>> fetchTerms();

    // Custom terms before package terms, de-duplicated by their lower-cased text, capped at termLimit.
    static std::optional<QStringList> finalize(const QStringList& customTerms,
                                               const QStringList& packageTerms);

private:
    std::shared_ptr<ModelContainer> m_modelContainer;
    std::shared_ptr<CommonKit::SerialQueue> m_queue;
};

} // namespace OrvoKeyboard
