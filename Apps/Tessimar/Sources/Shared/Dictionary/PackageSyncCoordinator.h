#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class PackageCatalogService;

// The state of the term packages' sync, as the main program's pages observe it. Nothing runs a package
// sync yet, so it keeps its initial state: not syncing, never synced, no error, nothing to update. Main
// thread only.
class PackageSyncCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSyncing READ isSyncing WRITE setSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(QDateTime lastSyncDate READ lastSyncDateValue NOTIFY lastSyncDateChanged)
    Q_PROPERTY(QString syncError READ syncErrorValue NOTIFY syncErrorChanged)
    Q_PROPERTY(qint64 updatablePackageCount READ updatablePackageCount WRITE setUpdatablePackageCount NOTIFY
                   updatablePackageCountChanged)

public:
    explicit PackageSyncCoordinator(QObject* parent = nullptr);
    ~PackageSyncCoordinator() override;

    bool isSyncing() const { return m_isSyncing; }
    void setSyncing(bool value);
    std::optional<QDateTime> lastSyncDate() const { return m_lastSyncDate; }
    void setLastSyncDate(std::optional<QDateTime> value);
    std::optional<QString> syncError() const { return m_syncError; }
    void setSyncError(std::optional<QString> value);
    qint64 updatablePackageCount() const { return m_updatablePackageCount; }
    void setUpdatablePackageCount(qint64 value);

    // Not observed.
    std::shared_ptr<PackageCatalogService> catalogService;
    std::function<void()> onPackageHotwordsChanged;

Q_SIGNALS:
    void isSyncingChanged();
    void lastSyncDateChanged();
    void syncErrorChanged();
    void updatablePackageCountChanged();

private:
    QDateTime lastSyncDateValue() const { return m_lastSyncDate.value_or(QDateTime()); }
    QString syncErrorValue() const { return m_syncError.value_or(QString()); }

    bool m_isSyncing = false;
    std::optional<QDateTime> m_lastSyncDate;
    std::optional<QString> m_syncError;
    qint64 m_updatablePackageCount = 0;
};

} // namespace OrvoKeyboard
