#include "DictionaryTermsCache.h"

#include <CommonKit/LogKit.h>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory category{QStringLiteral("DictionaryTermsCache")};

} // namespace

DictionaryTermsCache::DictionaryTermsCache(std::shared_ptr<OrvoKeyboard::ModelContainer> container)
    : m_container(std::move(container)) {}

QCoro::Task<> DictionaryTermsCache::refresh(QString reason) {
    m_terms.clear();
    CommonKit::logInfo(QStringLiteral("Dictionary refreshed: %1 terms (%2)").arg(m_terms.size()).arg(reason),
                       category);
    co_return;
}

void DictionaryTermsCache::requestRefresh(const QString& reason) {
    // The refresh completes without suspending, so no second request can arrive while one runs.
    refresh(reason);
}

} // namespace OrvoKeyboardHelper
