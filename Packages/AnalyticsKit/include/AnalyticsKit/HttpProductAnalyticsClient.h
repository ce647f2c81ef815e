#pragma once

#include <AnalyticsKit/AnalyticsFlushTimer.h>
#include <AnalyticsKit/ProductAnalyticsClient.h>
#include <CommonKit/Completion.h>

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <mutex>

class QNetworkReply;

namespace AnalyticsKit {

namespace detail {
class CoalescedCall;
}

// The product-analytics client: queues events, screens, identify calls and person properties as JSON
// messages and posts them in batches to "<host>/capture" (as soon as `flushAt` messages wait, and at each
// flush interval); a batch the service refuses for the time being (no connection, time-out, 408, 429,
// 5xx) stays queued and is sent again at the next flush. Feature flags are read from "<host>/flags".
// With no project key or host it sends nothing and queues nothing; identify() and reset() still switch
// the identity.
//
// Lives on the thread that creates it (the main thread); every public call is safe from any thread.
// With a storage folder the waiting messages and the identity survive restarts.
class HttpProductAnalyticsClient final : public ProductAnalyticsClient {
    Q_OBJECT

public:
    struct Options {
        // Created with mode 0700; empty keeps everything in memory.
        QString storageDirectory;
        // The flush interval's timer; an event-loop timer when empty.
        std::unique_ptr<AnalyticsFlushTimer> flushTimer;
    };

    // The process-wide client, keeping its state in "<application data>/Analytics".
    static std::shared_ptr<HttpProductAnalyticsClient> shared();

    explicit HttpProductAnalyticsClient(Options options, QObject* parent = nullptr);
    ~HttpProductAnalyticsClient() override;

    void setup(const ProductAnalyticsConfiguration& configuration) override;
    void capture(const QString& event, const QVariantMap& properties) override;
    void screen(const QString& title, const QVariantMap& properties) override;
    void identify(const QString& distinctId, const QVariantMap& userProperties) override;
    void reset() override;
    void registerSuperProperties(const QVariantMap& properties) override;
    void setPersonProperties(const QVariantMap& properties) override;
    void setPersonPropertiesForFlags(const QVariantMap& properties, bool reloadFeatureFlags = true) override;
    void resetPersonPropertiesForFlags(bool reloadFeatureFlags = true) override;
    QString distinctId() const override;
    QString anonymousId() const override;
    std::optional<QVariant> featureFlag(const QString& key) const override;
    bool isFeatureEnabled(const QString& key) const override;
    void reloadFeatureFlags(std::function<void()> completion = {}) override;

    // Sends what waits, batch after batch, until nothing waits or a batch is refused for now. Must run on
    // the client's thread. While a flush is under way, waits for it instead (it picks up what was queued
    // meanwhile).
    QCoro::Task<> flush();
    int pendingMessageCount() const;
    QVariantMap superProperties() const;

    static constexpr int maximumBatchSize = 100;
    // Beyond this the oldest waiting messages are dropped.
    static constexpr int maximumQueueLength = 1000;

private:
    bool isActive() const;
    QUrl endpoint(const QString& path) const;
    // Adds a message (under the lock) and arranges its sending.
    void enqueue(const QString& type, QJsonObject message);
    void saveQueue();
    void saveIdentity() const;
    void loadState();
    QCoro::Task<> loadFeatureFlags(std::function<void()> completion);
    // Posts `body` and waits for the reply, which is aborted if the client goes away meanwhile.
    QCoro::Task<std::shared_ptr<QNetworkReply>> post(QUrl url, QByteArray body);

    const QString m_storageDirectory;
    std::unique_ptr<AnalyticsFlushTimer> m_flushTimer;
    QNetworkAccessManager m_network;
    // Sending and saving run on a later turn of the client's thread, once for many requests.
    std::unique_ptr<detail::CoalescedCall> m_scheduledFlush;
    std::unique_ptr<detail::CoalescedCall> m_scheduledQueueSave;

    // Everything below is guarded by m_lock; the network work stays on the client's thread.
    mutable std::mutex m_lock;
    ProductAnalyticsConfiguration m_configuration;
    bool m_isSetUp = false;
    QList<QJsonObject> m_queue;
    QString m_anonymousId;
    QString m_distinctId;
    QVariantMap m_superProperties;
    QVariantMap m_flagPersonProperties;
    QVariantMap m_flags;

    // The client's thread only. The flush under way, which later callers wait for.
    std::shared_ptr<CommonKit::Completion<bool>> m_currentFlush;
    bool m_flushAgain = false;
    bool m_isStopping = false;
    QList<QPointer<QNetworkReply>> m_inFlight;
};

} // namespace AnalyticsKit
