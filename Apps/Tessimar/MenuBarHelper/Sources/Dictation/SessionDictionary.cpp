#include "SessionDictionary.h"

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <CommonAuth/SharedSession.h>
#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/InternationalRouting.h>
#include <Shared/Dictionary/DictionaryTermsCache.h>
#include <Shared/Dictionary/DictionaryTermsRepository.h>

#include <QPointer>

#include <Services/CorrectionBatchSubmitter.h>
#include <Services/ExtractCorrectionAPIClient.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;

namespace {

const CommonKit::LogCategory sessionDictionaryLog{QStringLiteral("MenuBarState")};

} // namespace

SessionDictionary::SessionDictionary(Sleep sleep, QObject* parent)
    : QObject(parent)
    , m_sleep(std::move(sleep)) {}

SessionDictionary::~SessionDictionary() {
    // The schedule ends with the dictionary rather than wake into one that is gone.
    if (m_autoDictionaryTimerTask)
        m_autoDictionaryTimerTask->cancel();
}

void SessionDictionary::attach(const std::shared_ptr<OrvoKeyboard::ModelContainer>& container) {
    auto cache = std::make_shared<OrvoKeyboard::DictionaryTermsCache>(
        std::make_shared<OrvoKeyboard::DictionaryTermsRepository>(container));
    m_termsCache = cache;
    CommonKit::launch(this,
                      [dictionary = QPointer<SessionDictionary>(this),
                       cache](CommonKit::CancellationToken) -> QCoro::Task<> {
                          co_await cache->refresh(QStringLiteral("helper launch"));
                          if (dictionary)
                              dictionary->setTerms(cache->terms());
                      });
    const QUrl baseURL = OrvoKeyboard::InternationalRouting::isEnabled()
                             ? AppConfig::acceleratedAPIBaseURLEdge()
                             : AppConfig::acceleratedAPIBaseURL();
    auto client = std::make_shared<ExtractCorrectionAPIClient>(
        CommonAuth::sharedSession(), CommonAuth::AuthClient::shared(), baseURL,
        CommonAuth::ResponseDetailCapabilityResolver::shared());
    m_autoDictionarySubmitter = std::make_shared<CorrectionBatchSubmitter>(
        container, client, CorrectionBatchSubmitter::defaultClientVersion(),
        [weakCache = std::weak_ptr<OrvoKeyboard::DictionaryTermsCache>(cache)] {
            if (const auto cache = weakCache.lock())
                cache->requestRefresh(QStringLiteral("auto-dict insert"));
        });
    startAutoDictionaryBackgroundTimer();
}

void SessionDictionary::loadTerms() {
    if (!m_termsCache)
        return;
    CommonKit::launch(this,
                      [dictionary = QPointer<SessionDictionary>(this),
                       cache = m_termsCache](CommonKit::CancellationToken) -> QCoro::Task<> {
                          co_await cache->refresh(QStringLiteral("dictionary updated"));
                          if (!dictionary)
                              co_return;
                          dictionary->setTerms(cache->terms());
                          CommonKit::logInfo(
                              QStringLiteral("Loaded %1 dictionary terms").arg(cache->terms().size()),
                              sessionDictionaryLog);
                      });
}

void SessionDictionary::startAutoDictionaryBackgroundTimer() {
    if (m_autoDictionaryTimerTask)
        m_autoDictionaryTimerTask->cancel();
    // The submitter sends nothing, so a wake has nothing to do; the schedule keeps its pace until it is
    // cancelled.
    m_autoDictionaryTimerTask =
        CommonKit::launch(this, [sleep = m_sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
            std::chrono::milliseconds delay = autoDictionaryFirstDelay;
            while (!token.isCancelled()) {
                try {
                    co_await sleep(delay, token);
                } catch (const CommonKit::CancelledError&) {
                }
                delay = autoDictionaryInterval;
            }
        });
}

} // namespace OrvoKeyboardHelper
