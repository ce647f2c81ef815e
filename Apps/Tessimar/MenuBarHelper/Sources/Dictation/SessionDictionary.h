#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {
class DictionaryTermsCache;
class ModelContainer;
} // namespace OrvoKeyboard

namespace OrvoKeyboardHelper {

class CorrectionBatchSubmitter;

// The user's dictionary as the helper's session keeps it: the terms cache over the store and the terms a
// dictation's recognition is told about, the submitter of learnt corrections and its schedule. Built when
// the store is attached, again at every attach. Main thread.
class SessionDictionary final : public QObject {
    Q_OBJECT

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;
    static constexpr std::chrono::seconds autoDictionaryFirstDelay{60};
    static constexpr std::chrono::seconds autoDictionaryInterval{1800};

    explicit SessionDictionary(Sleep sleep, QObject* parent = nullptr);
    ~SessionDictionary() override;

    // Builds the terms cache and the correction submitter over `container` (its client going where
    // international routing points now), loads the terms and starts the submitter's schedule.
    void attach(const std::shared_ptr<OrvoKeyboard::ModelContainer>& container);
    // Reloads the terms once the store is attached.
    void loadTerms();

    const QStringList& terms() const { return m_terms; }
    void setTerms(QStringList terms) { m_terms = std::move(terms); }
    const std::shared_ptr<OrvoKeyboard::DictionaryTermsCache>& termsCache() const { return m_termsCache; }
    const std::shared_ptr<CorrectionBatchSubmitter>& autoDictionarySubmitter() const {
        return m_autoDictionarySubmitter;
    }
    // The submitter's schedule: it wakes after a minute, then every half hour, until it is cancelled; a
    // second start replaces it.
    void startAutoDictionaryBackgroundTimer();
    const std::optional<CommonKit::TaskHandle>& autoDictionaryTimerTask() const {
        return m_autoDictionaryTimerTask;
    }
    // Coming to the foreground is where queued corrections would be submitted; the submitter sends nothing.
    void autoDictionaryHandleAppForeground() {}

private:
    Sleep m_sleep;
    QStringList m_terms;
    std::shared_ptr<OrvoKeyboard::DictionaryTermsCache> m_termsCache;
    std::shared_ptr<CorrectionBatchSubmitter> m_autoDictionarySubmitter;
    std::optional<CommonKit::TaskHandle> m_autoDictionaryTimerTask;
};

} // namespace OrvoKeyboardHelper
