#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <Services/HistoryRetryMode.h>
#include <Services/RefineRetryHelper.h>
#include <functional>
#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboard {
class InterProcessChannel;
class LifetimeStatsStore;
class ModelContext;
} // namespace OrvoKeyboard

namespace OrvoKeyboardHelper {

// The helper's end of the history page's retry exchange with the main program: it answers the capability
// handshake, runs each requested retry, commits the changed record with its effect on the counters,
// replies with ".historyRetryResult" and announces the changed record with ".transcriptionComplete".
// Requests are heard on the channel (only from the main program); each runs in its own task, unserialised.
class HistoryRetryHandler : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 protocolVersion = 2;

    using Retry = std::function<QCoro::Task<>(std::shared_ptr<OrvoKeyboard::TranscriptionRecord>,
                                              std::shared_ptr<OrvoKeyboard::ModelContext>, HistoryRetryMode,
                                              RefineRetryHelper::RecordMutationCommit)>;

    struct Configuration {
        std::shared_ptr<OrvoKeyboard::ModelContext> modelContext;
        std::shared_ptr<CommonSettings::UserDefaults> statsDefaults;
        // Empty: the default statistics lock file.
        std::optional<QString> statsLockURL;
        QString statsChangedNotificationName;
        // Without one the counters are committed alone and their change announced.
        std::shared_ptr<OrvoKeyboard::LifetimeStatsStore> lifetimeStatsStore;
        // Default: the statistics-changed name to the main program, object "helper".
        std::function<void()> statsChangePublisher;
        std::function<void()> lifetimeRecoveryScheduler;
        // Default: ".transcriptionComplete" to the main program with the record's identifier.
        std::function<void(const QUuid&)> historyChangePublisher;
        // Default: ".historyRetryResult" to the main program.
        std::function<void(const QVariantMap&)> retryResultPublisher;
        std::function<void()> onSuccessfulRetry;
        // Default: RefineRetryHelper::retry on `retryServices` (default: the process's clients), with
        // `statsLockURL`.
        Retry retry;
        RefineRetryHelper::Services retryServices;
    };

    HistoryRetryHandler(OrvoKeyboard::InterProcessChannel& channel, Configuration configuration,
                        QObject* parent = nullptr);

    void startListening();
    QCoro::Task<> handleRetry(QUuid recordID, std::optional<QString> requestID, HistoryRetryMode mode);
    // The capability response's user info.
    static QVariantMap capabilities(const QString& requestID);

private:
    void received(const QString& name, const QVariantMap& userInfo);
    void sendCapabilities(const QString& requestID);
    QVariantMap result(const QUuid& recordID, const std::optional<QString>& requestID,
                       const std::optional<QString>& error) const;
    void commit(const std::shared_ptr<OrvoKeyboard::TranscriptionRecord>& record,
                const std::function<void()>& save);

    OrvoKeyboard::InterProcessChannel& m_channel;
    Configuration m_configuration;
};

} // namespace OrvoKeyboardHelper
