#pragma once

#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/HistoryRetentionOption.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class ModelContext;
class StatsService;

// The history page's retention and privacy card. Choosing a longer period, or a shorter one under which
// no record would expire, stores it at once. A shorter one under which records would expire asks first,
// with their number; confirming deletes them through the statistics service (recordings and counters with
// them) and stores the period only when none was held back, then reports the deletion. When the count
// itself fails nothing changes: the stored period stays and the failure is logged, so the periodic
// clean-up never deletes what the user did not confirm. Failures are never shown. Main thread.
class HistorySettingsCardViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentOptionName READ currentOptionName NOTIFY changed)
    // One entry per option, shortest first: "rawValue", "title", "checked".
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)
    Q_PROPERTY(bool showDowngradeAlert READ showDowngradeAlert NOTIFY changed)
    Q_PROPERTY(QString downgradeMessage READ downgradeMessage NOTIFY changed)

public:
    using Option = TessimarCore::HistoryRetentionOption;

    struct Collaborators {
        // The main window's context, in which records are counted.
        std::shared_ptr<ModelContext> context;
        // Deletes the expired records; default StatsService::shared().
        StatsService* stats = nullptr;
        // Holds the option; default AppConfig::standardDefaults().
        std::shared_ptr<CommonSettings::UserDefaults> defaults;
        // Default: the current time.
        std::function<QDateTime()> now;
        // After a confirmed period deleted at least one record.
        std::function<void()> onRecordsDeleted;
    };

    explicit HistorySettingsCardViewModel(Collaborators collaborators, QObject* parent = nullptr);
    ~HistorySettingsCardViewModel() override;

    // The stored value as it stands; "forever" when none is stored.
    QString retentionRawValue() const;
    // The option the stored value names; forever for a value that names none.
    Option currentOption() const;
    QString currentOptionName() const { return currentOption().displayName(); }
    QVariantList options() const;
    bool showDowngradeAlert() const { return m_pendingOption.has_value(); }
    std::optional<Option> pendingOption() const { return m_pendingOption; }
    qint64 expiredCount() const { return m_expiredCount; }
    QString downgradeMessage() const;
    bool isApplying() const { return !m_applying.isFinished(); }
    const CommonKit::TaskHandle& applyingTask() const { return m_applying; }

    Q_INVOKABLE QString text(const QString& key) const;
    // A menu entry, by its raw value; an unknown one changes nothing.
    Q_INVOKABLE void select(const QString& rawValue);
    // The alert's buttons.
    Q_INVOKABLE void confirmDowngrade();
    Q_INVOKABLE void cancelDowngrade();

    // The records created before `option`'s cut-off as of now; 0 for forever, nothing when counting failed.
    std::optional<qint64> countExpiredRecords(Option option) const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> applyRetention(Option option);
    void store(Option option);

    std::shared_ptr<ModelContext> m_context;
    QPointer<StatsService> m_stats;
    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::function<QDateTime()> m_now;
    std::function<void()> m_onRecordsDeleted;
    std::optional<Option> m_pendingOption;
    qint64 m_expiredCount = 0;
    CommonKit::TaskHandle m_applying;
};

} // namespace OrvoKeyboard
