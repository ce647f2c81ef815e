#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonKit/UuidText.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/StatsChangeSource.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsPolicy.h>
#include <Shared/Statistics/SharedHistoryStatsMutationCoordinator.h>

#include <QPointer>

#include <MainProgramLink/HistoryRetryHandler.h>
#include <MainProgramLink/TranscriptionCompleteNotice.h>
#include <Models/RefineRetryError.h>
#include <Services/TranscriptionRecordLookup.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::SharedHistoryStatsMutationCoordinator;
using OrvoKeyboard::TranscriptionRecord;

namespace {

const CommonKit::LogCategory historyRetryHandlerLog{QStringLiteral("HistoryRetry")};

QString describeRetryError(const std::exception& error) {
    if (const auto* described = dynamic_cast<const CommonKit::Error*>(&error))
        return described->errorDescription();
    return QString::fromUtf8(error.what());
}

// The statistics are committed inside the retry; its effect is not needed after it.
QCoro::Task<> withoutEffect(QCoro::Task<HistoryRetryStatsEffect> retry) {
    co_await std::move(retry);
}

} // namespace

HistoryRetryHandler::HistoryRetryHandler(OrvoKeyboard::InterProcessChannel& channel,
                                         Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
    , m_configuration(std::move(configuration)) {
    OrvoKeyboard::InterProcessChannel* const target = &m_channel;
    if (!m_configuration.statsChangePublisher)
        m_configuration.statsChangePublisher = [target, name = m_configuration.statsChangedNotificationName] {
            target->post(name, OrvoKeyboard::rawValue(OrvoKeyboard::StatsChangeSource::helper));
        };
    if (!m_configuration.historyChangePublisher)
        m_configuration.historyChangePublisher = [target](const QUuid& recordID) {
            TranscriptionCompleteNotice::post(*target, recordID);
        };
    if (!m_configuration.retryResultPublisher)
        m_configuration.retryResultPublisher = [target](const QVariantMap& result) {
            target->post(AppConfig::historyRetryResultNotification(), std::nullopt, result);
        };
    if (!m_configuration.retry) {
        RefineRetryHelper::Services services = m_configuration.retryServices.refine
                                                   ? m_configuration.retryServices
                                                   : RefineRetryHelper::Services::standard();
        services.statsLockURL = m_configuration.statsLockURL;
        m_configuration.retry = [services](std::shared_ptr<TranscriptionRecord> record,
                                           std::shared_ptr<OrvoKeyboard::ModelContext> context,
                                           HistoryRetryMode mode,
                                           RefineRetryHelper::RecordMutationCommit commit) {
            return withoutEffect(RefineRetryHelper::retry(std::move(record), std::move(context), mode,
                                                          std::move(commit), services));
        };
    }
}

void HistoryRetryHandler::startListening() {
    connect(&m_channel, &OrvoKeyboard::InterProcessChannel::received, this,
            [this](const QString& name, const std::optional<QString>&, const QVariantMap& userInfo) {
                received(name, userInfo);
            });
    CommonKit::logInfo(QStringLiteral("History retry handler listening"), historyRetryHandlerLog);
}

void HistoryRetryHandler::received(const QString& name, const QVariantMap& userInfo) {
    if (name == AppConfig::historyRetryCapabilityRequestNotification()) {
        const QVariant requestID = userInfo.value(QStringLiteral("requestID"));
        if (requestID.typeId() != QMetaType::QString)
            return;
        CommonKit::launch(this,
                          [self = QPointer<HistoryRetryHandler>(this),
                           requestID = requestID.toString()](CommonKit::CancellationToken) -> QCoro::Task<> {
                              if (self)
                                  self->sendCapabilities(requestID);
                              co_return;
                          });
        return;
    }
    if (name != AppConfig::historyRetryRequestNotification())
        return;
    const QVariant recordText = userInfo.value(QStringLiteral("recordID"));
    const QUuid recordID =
        recordText.typeId() == QMetaType::QString ? QUuid::fromString(recordText.toString()) : QUuid();
    if (recordID.isNull())
        return;
    const QVariant requestText = userInfo.value(QStringLiteral("requestID"));
    const std::optional<QString> requestID =
        requestText.typeId() == QMetaType::QString ? std::optional(requestText.toString()) : std::nullopt;
    const HistoryRetryMode mode =
        historyRetryModeFromNotificationValue(userInfo.value(QStringLiteral("retryMode")));
    CommonKit::launch(this,
                      [self = QPointer<HistoryRetryHandler>(this), recordID, requestID,
                       mode](CommonKit::CancellationToken) -> QCoro::Task<> {
                          if (self)
                              co_await self->handleRetry(recordID, requestID, mode);
                      });
}

QVariantMap HistoryRetryHandler::capabilities(const QString& requestID) {
    return {{QStringLiteral("requestID"), requestID},
            {QStringLiteral("protocolVersion"), protocolVersion},
            {QStringLiteral("supportedRetryModes"),
             QStringList{rawValue(HistoryRetryMode::automatic), rawValue(HistoryRetryMode::fromAudio)}}};
}

void HistoryRetryHandler::sendCapabilities(const QString& requestID) {
    m_channel.post(AppConfig::historyRetryCapabilityResponseNotification(), std::nullopt,
                   capabilities(requestID));
}

QVariantMap HistoryRetryHandler::result(const QUuid& recordID, const std::optional<QString>& requestID,
                                        const std::optional<QString>& error) const {
    QVariantMap result{{QStringLiteral("recordID"), CommonKit::uuidText(recordID)},
                       {QStringLiteral("success"), !error.has_value()}};
    if (requestID)
        result.insert(QStringLiteral("requestID"), *requestID);
    if (error)
        result.insert(QStringLiteral("error"), *error);
    return result;
}

QCoro::Task<> HistoryRetryHandler::handleRetry(QUuid recordID, std::optional<QString> requestID,
                                               HistoryRetryMode mode) {
    const QPointer<HistoryRetryHandler> self(this);
    CommonKit::logInfo(QStringLiteral("Received %1 retry request for record %2")
                           .arg(rawValue(mode), CommonKit::uuidText(recordID)),
                       historyRetryHandlerLog);
    std::shared_ptr<TranscriptionRecord> record;
    try {
        if (m_configuration.modelContext)
            record = TranscriptionRecordLookup::find(recordID, *m_configuration.modelContext);
    } catch (const std::exception&) {
        record = nullptr;
    }
    if (!record) {
        CommonKit::logError(QStringLiteral("Record not found: ") + CommonKit::uuidText(recordID),
                            historyRetryHandlerLog);
        m_configuration.retryResultPublisher(result(recordID, requestID, QStringLiteral("Record not found")));
        co_return;
    }

    std::optional<QString> failure;
    try {
        co_await m_configuration.retry(
            record, m_configuration.modelContext, mode,
            // The statistics commit measures the record's change itself, against its stored version.
            [self, record](const HistoryRetryStatsEffect&, const std::function<void()>& save) {
                if (!self)
                    throw RefineRetryError(RefineRetryError::Code::localized,
                                           QStringLiteral("The retry was abandoned."));
                self->commit(record, save);
            });
    } catch (const std::exception& error) {
        failure = describeRetryError(error);
        if (self)
            CommonKit::logError(
                QStringLiteral("Retry failed for record %1: %2")
                    .arg(CommonKit::uuidText(recordID),
                         dynamic_cast<const CommonKit::Error*>(&error)
                             ? static_cast<const CommonKit::Error&>(error).technicalDescription()
                             : *failure),
                historyRetryHandlerLog);
    }
    if (!self)
        co_return;
    if (!failure) {
        CommonKit::logInfo(QStringLiteral("Retry succeeded for record %1 (%2 words)")
                               .arg(CommonKit::uuidText(recordID))
                               .arg(record->wordCount),
                           historyRetryHandlerLog);
        if (m_configuration.onSuccessfulRetry)
            m_configuration.onSuccessfulRetry();
    }
    m_configuration.retryResultPublisher(result(recordID, requestID, failure));
    m_configuration.historyChangePublisher(recordID);
}

void HistoryRetryHandler::commit(const std::shared_ptr<TranscriptionRecord>& record,
                                 const std::function<void()>& save) {
    OrvoKeyboard::ModelContext& context = *m_configuration.modelContext;
    const std::vector<std::shared_ptr<TranscriptionRecord>> mutated{record};
    if (m_configuration.lifetimeStatsStore) {
        // The coordinator rolls the context back when the commit fails.
        const auto committed = SharedHistoryStatsMutationCoordinator::commit(
            *m_configuration.statsDefaults, m_configuration.statsLockURL, context.container(), context,
            mutated, OrvoKeyboard::LifetimeStatsPolicy::enabled(m_configuration.lifetimeStatsStore),
            SharedHistoryStatsMutationCoordinator::LifetimeFoldStrategy::deferred, save);
        if (committed.lifetimeFoldPending && m_configuration.lifetimeRecoveryScheduler)
            m_configuration.lifetimeRecoveryScheduler();
        return;
    }
    bool changed = false;
    try {
        changed = SharedHistoryStatsMutationCoordinator::commit(
            *m_configuration.statsDefaults, m_configuration.statsLockURL, context.container(), mutated, save);
    } catch (...) {
        context.rollback();
        throw;
    }
    if (changed)
        m_configuration.statsChangePublisher();
}

} // namespace OrvoKeyboardHelper
