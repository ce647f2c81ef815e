#pragma once

#include <CommonKit/TaskLauncher.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace OrvoKeyboard {

class DictionaryTermsRepository;

// The helper's list of the user's dictionary terms that recognition is given as hints, rebuilt from the
// store at launch and after every change of the dictionary. Refreshes may overlap (their fetches run one
// after another); the one that ends last decides the list. Requested refreshes coalesce: while one runs,
// further requests leave one more refresh, with the last reason. Main thread only; a refresh never resumes
// into a deleted cache.
class DictionaryTermsCache : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList terms READ terms WRITE setTerms NOTIFY termsChanged)

public:
    explicit DictionaryTermsCache(std::shared_ptr<DictionaryTermsRepository> repository,
                                  QObject* parent = nullptr);
    ~DictionaryTermsCache() override;

    const QStringList& terms() const { return m_terms; }
    // Notifies only when the list differs.
    void setTerms(const QStringList& terms);

    // Rebuilds the list once and logs the outcome with `reason`; a failed fetch keeps the list. Never throws.
    QCoro::Task<> refresh(QString reason);
    // Starts a refresh without waiting for it, or leaves one more for after the running one.
    void requestRefresh(const QString& reason);

    bool isRefreshRequested() const { return m_refreshTask.has_value(); }

Q_SIGNALS:
    void termsChanged();

private:
    std::shared_ptr<DictionaryTermsRepository> m_repository;
    QStringList m_terms;
    std::optional<CommonKit::TaskHandle> m_refreshTask;
    std::optional<QString> m_pendingReason;
};

} // namespace OrvoKeyboard
