#include <CommonKit/Error.h>
#include <CommonKit/LogKit.h>
#include <Shared/Dictionary/DictionaryTermsCache.h>
#include <Shared/Dictionary/DictionaryTermsRepository.h>

#include <QPointer>

#include <utility>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory dictionaryTermsCacheLog{QStringLiteral("DictionaryTermsCache")};

} // namespace

DictionaryTermsCache::DictionaryTermsCache(std::shared_ptr<DictionaryTermsRepository> repository,
                                           QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository)) {}

DictionaryTermsCache::~DictionaryTermsCache() = default;

void DictionaryTermsCache::setTerms(const QStringList& terms) {
    if (terms == m_terms)
        return;
    m_terms = terms;
    Q_EMIT termsChanged();
}

QCoro::Task<> DictionaryTermsCache::refresh(QString reason) {
    QPointer<DictionaryTermsCache> self(this);
    const std::shared_ptr<DictionaryTermsRepository> repository = m_repository;
    std::optional<QStringList> terms;
    std::optional<QString> failure;
    try {
        terms = co_await repository->fetchTerms();
    } catch (const CommonKit::Error& error) {
        failure = error.technicalDescription();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (failure) {
        CommonKit::logError(QStringLiteral("Dictionary refresh failed (%1): %2").arg(reason, *failure),
                            dictionaryTermsCacheLog);
        co_return;
    }
    setTerms(terms.value_or(QStringList()));
    CommonKit::logInfo(QStringLiteral("Dictionary refreshed: %1 terms (%2)").arg(m_terms.size()).arg(reason),
                       dictionaryTermsCacheLog);
}

void DictionaryTermsCache::requestRefresh(const QString& reason) {
    if (m_refreshTask) {
        m_pendingReason = reason;
        return;
    }
    m_refreshTask = CommonKit::launch(
        this,
        [self = QPointer<DictionaryTermsCache>(this), reason](CommonKit::CancellationToken) -> QCoro::Task<> {
            co_await self->refresh(reason);
            while (self && self->m_pendingReason) {
                const QString next = *std::exchange(self->m_pendingReason, std::nullopt);
                co_await self->refresh(next);
            }
            if (self)
                self->m_refreshTask.reset();
        });
}

} // namespace OrvoKeyboard
