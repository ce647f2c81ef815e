#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/StatsService.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QVariantMap>

#include <MainApp/Views/History/HistorySettingsCardViewModel.h>
#include <cmath>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory historySettingsCardLog{QStringLiteral("History")};
const QString retentionOptionKey = QString::fromLatin1(TessimarCore::HistoryRetentionOption::userDefaultsKey);

QString settingsCardText(const QString& key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

FetchDescriptor<TranscriptionRecord> createdBefore(const QDateTime& cutoff) {
    return {.predicate =
                Predicate::compare(QStringLiteral("createdAt"), Predicate::Comparison::less, cutoff)};
}

QDateTime retentionCardCutoff(const QDateTime& now, double interval) {
    return now.addMSecs(-qint64(std::llround(interval * 1000)));
}

} // namespace

HistorySettingsCardViewModel::HistorySettingsCardViewModel(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_context(std::move(collaborators.context))
    , m_stats(collaborators.stats ? collaborators.stats : &StatsService::shared())
    , m_defaults(collaborators.defaults ? std::move(collaborators.defaults) : AppConfig::standardDefaults())
    , m_now(collaborators.now ? std::move(collaborators.now)
                              : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); }))
    , m_onRecordsDeleted(std::move(collaborators.onRecordsDeleted)) {}

HistorySettingsCardViewModel::~HistorySettingsCardViewModel() {
    m_applying.cancel();
}

QString HistorySettingsCardViewModel::retentionRawValue() const {
    return m_defaults->string(retentionOptionKey).value_or(QStringLiteral("forever"));
}

HistorySettingsCardViewModel::Option HistorySettingsCardViewModel::currentOption() const {
    return Option::fromRawValue(retentionRawValue()).value_or(Option(Option::forever));
}

QVariantList HistorySettingsCardViewModel::options() const {
    const QString stored = retentionRawValue();
    QVariantList entries;
    for (const Option option : Option::allCases())
        entries.append(QVariantMap{{QStringLiteral("rawValue"), option.rawValue()},
                                   {QStringLiteral("title"), option.displayName()},
                                   {QStringLiteral("checked"), option.rawValue() == stored}});
    return entries;
}

QString HistorySettingsCardViewModel::downgradeMessage() const {
    if (!m_pendingOption)
        return {};
    return TessimarCore::LocalizedStrings::localizedCount(
               QStringLiteral("history.retention.confirmMessage %lld %@"), m_expiredCount,
               {m_pendingOption->displayName()})
        .replace(QLatin1String("%lld"), QString::number(m_expiredCount));
}

QString HistorySettingsCardViewModel::text(const QString& key) const {
    return settingsCardText(key);
}

std::optional<qint64> HistorySettingsCardViewModel::countExpiredRecords(Option option) const {
    const std::optional<double> interval = option.retentionInterval();
    if (!interval)
        return 0;
    if (!m_context)
        return std::nullopt;
    try {
        return m_context->fetchCount<TranscriptionRecord>(
            createdBefore(retentionCardCutoff(m_now(), *interval)));
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to count expired records: ") +
                                QString::fromUtf8(error.what()),
                            historySettingsCardLog);
        return std::nullopt;
    }
}

void HistorySettingsCardViewModel::select(const QString& rawValue) {
    const std::optional<Option> picked = Option::fromRawValue(rawValue);
    const Option current = currentOption();
    if (!picked || *picked == current || isApplying())
        return;
    if (*picked < current) {
        const std::optional<qint64> count = countExpiredRecords(*picked);
        // Without a count nobody confirmed what the shorter period would delete.
        if (!count)
            return;
        if (*count > 0) {
            m_pendingOption = picked;
            m_expiredCount = *count;
            Q_EMIT changed();
            return;
        }
    }
    store(*picked);
}

void HistorySettingsCardViewModel::store(Option option) {
    m_defaults->set(option.rawValue(), retentionOptionKey);
    Q_EMIT changed();
}

void HistorySettingsCardViewModel::confirmDowngrade() {
    const std::optional<Option> pending = m_pendingOption;
    m_pendingOption.reset();
    Q_EMIT changed();
    if (!pending)
        return;
    m_applying = CommonKit::launch(
        this, [self = QPointer(this), option = *pending](CommonKit::CancellationToken) -> QCoro::Task<> {
            if (self)
                co_await self->applyRetention(option);
        });
}

void HistorySettingsCardViewModel::cancelDowngrade() {
    if (!m_pendingOption)
        return;
    m_pendingOption.reset();
    Q_EMIT changed();
}

QCoro::Task<> HistorySettingsCardViewModel::applyRetention(Option option) {
    const QPointer self(this);
    const std::optional<double> interval = option.retentionInterval();
    HistoryDeletionService::DeletionSummary summary;
    if (interval && m_stats && m_context) {
        try {
            summary = co_await m_stats->deleteRecords(createdBefore(retentionCardCutoff(m_now(), *interval)),
                                                      m_context->container());
        } catch (const std::exception& error) {
            CommonKit::logError(QStringLiteral("Failed to apply retention %1: %2")
                                    .arg(option.rawValue(), QString::fromUtf8(error.what())),
                                historySettingsCardLog);
            if (self)
                Q_EMIT self->changed();
            co_return;
        }
    }
    if (!self)
        co_return;
    if (summary.failedRecords != 0) {
        CommonKit::logWarning(
            QStringLiteral("Retention update aborted: %1 expired records could not be deleted")
                .arg(summary.failedRecords),
            historySettingsCardLog);
        Q_EMIT changed();
        co_return;
    }
    store(option);
    if (summary.deletedRecords > 0 && m_onRecordsDeleted)
        m_onRecordsDeleted();
}

} // namespace OrvoKeyboard
