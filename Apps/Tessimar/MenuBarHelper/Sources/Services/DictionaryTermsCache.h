#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace OrvoKeyboard {
class ModelContainer;
}

namespace OrvoKeyboardHelper {

// The helper's copy of the dictionary terms that recognition and refinement are given as hints. Interim:
// it reads no entries from the store yet, so every refresh leaves it empty.
class DictionaryTermsCache {
public:
    explicit DictionaryTermsCache(std::shared_ptr<OrvoKeyboard::ModelContainer> container);

    const QStringList& terms() const { return m_terms; }
    // Replaces the terms with the store's; logs the outcome. Never throws.
    QCoro::Task<> refresh(QString reason);
    // Starts a refresh without waiting for it.
    void requestRefresh(const QString& reason);

private:
    std::shared_ptr<OrvoKeyboard::ModelContainer> m_container;
    QStringList m_terms;
};

} // namespace OrvoKeyboardHelper
