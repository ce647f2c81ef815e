#include "CoalescedCall.h"
#include "HttpDelivery.h"

#include <AnalyticsKit/HttpProductAnalyticsClient.h>
#include <CommonKit/Completion.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/PrivateFiles.h>

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

namespace AnalyticsKit {
namespace {

const CommonKit::LogCategory httpProductAnalyticsClientLog{QStringLiteral("ProductAnalytics")};
constexpr int analyticsRequestTimeoutMs = 30000;

QString newIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString queueFile(const QString& directory) {
    return QDir(directory).filePath(QStringLiteral("queue.json"));
}

QString identityFile(const QString& directory) {
    return QDir(directory).filePath(QStringLiteral("identity.json"));
}

bool writePrivateFile(const QString& directory, const QString& path, const QByteArray& contents) {
    if (!CommonKit::PrivateFiles::ensurePrivateDirectory(directory))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        return false;
    return CommonKit::PrivateFiles::restrictToOwner(path);
}

QVariantMap merged(QVariantMap base, const QVariantMap& overrides) {
    base.insert(overrides);
    return base;
}

} // namespace

std::shared_ptr<HttpProductAnalyticsClient> HttpProductAnalyticsClient::shared() {
    // Never destroyed: it may outlive the application object, which it must not be torn down after.
    static const auto* const client = new std::shared_ptr<HttpProductAnalyticsClient>([] {
        Options options;
        options.storageDirectory =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                .filePath(QStringLiteral("Analytics"));
        return std::make_shared<HttpProductAnalyticsClient>(std::move(options));
    }());
    return *client;
}

HttpProductAnalyticsClient::HttpProductAnalyticsClient(Options options, QObject* parent)
    : ProductAnalyticsClient(parent)
    , m_storageDirectory(options.storageDirectory)
    , m_flushTimer(options.flushTimer ? std::move(options.flushTimer)
                                      : AnalyticsFlushTimer::makeEventLoopTimer())
    , m_scheduledFlush(std::make_unique<detail::CoalescedCall>(this, [this] { flush(); }))
    , m_scheduledQueueSave(std::make_unique<detail::CoalescedCall>(this, [this] { saveQueue(); })) {
    loadState();
}

HttpProductAnalyticsClient::~HttpProductAnalyticsClient() {
    m_isStopping = true;
    m_flushTimer->stop();
    // Wake the coroutines waiting on replies; they see m_isStopping and end without touching the client.
    for (const QPointer<QNetworkReply>& reply : std::as_const(m_inFlight)) {
        if (reply)
            reply->abort();
    }
    if (m_scheduledQueueSave->isPending())
        saveQueue();
}

void HttpProductAnalyticsClient::setup(const ProductAnalyticsConfiguration& configuration) {
    {
        std::lock_guard lock(m_lock);
        m_configuration = configuration;
        m_isSetUp = true;
    }
    if (!isActive()) {
        CommonKit::logInfo(QStringLiteral("Product analytics has no project key or host; nothing is sent"),
                           httpProductAnalyticsClientLog);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, configuration] {
            m_flushTimer->start(configuration.flushInterval, [this] { m_scheduledFlush->request(); });
            if (configuration.captureApplicationLifecycleEvents)
                capture(QStringLiteral("application_opened"), {});
            // What waits is sent at the next start.
            connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                    [this, lifecycle = configuration.captureApplicationLifecycleEvents] {
                        if (lifecycle)
                            capture(QStringLiteral("application_closed"), {});
                        if (m_scheduledQueueSave->isPending())
                            saveQueue();
                    });
            if (configuration.preloadFeatureFlags)
                reloadFeatureFlags();
            if (pendingMessageCount() > 0)
                m_scheduledFlush->request();
        },
        Qt::QueuedConnection);
}

bool HttpProductAnalyticsClient::isActive() const {
    std::lock_guard lock(m_lock);
    return m_isSetUp && !m_configuration.apiKey.isEmpty() && !m_configuration.host.isEmpty();
}

QUrl HttpProductAnalyticsClient::endpoint(const QString& path) const {
    QString host;
    {
        std::lock_guard lock(m_lock);
        host = m_configuration.host;
    }
    QUrl url(host);
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

void HttpProductAnalyticsClient::capture(const QString& event, const QVariantMap& properties) {
    enqueue(QStringLiteral("capture"),
            QJsonObject{{QStringLiteral("event"), event},
                        {QStringLiteral("properties"),
                         QJsonObject::fromVariantMap(merged(superProperties(), properties))}});
}

void HttpProductAnalyticsClient::screen(const QString& title, const QVariantMap& properties) {
    enqueue(QStringLiteral("screen"),
            QJsonObject{{QStringLiteral("name"), title},
                        {QStringLiteral("properties"),
                         QJsonObject::fromVariantMap(merged(superProperties(), properties))}});
}

// The identity is switched even with nothing to send to, so that it always follows the user.
void HttpProductAnalyticsClient::identify(const QString& distinctId, const QVariantMap& userProperties) {
    if (distinctId.isEmpty())
        return;
    QString anonymousId;
    {
        std::lock_guard lock(m_lock);
        m_distinctId = distinctId;
        anonymousId = m_anonymousId;
    }
    saveIdentity();
    enqueue(QStringLiteral("identify"),
            QJsonObject{{QStringLiteral("anonymous_id"), anonymousId},
                        {QStringLiteral("properties"), QJsonObject::fromVariantMap(userProperties)}});
    reloadFeatureFlags();
}

void HttpProductAnalyticsClient::reset() {
    {
        std::lock_guard lock(m_lock);
        m_anonymousId = newIdentifier();
        m_distinctId = m_anonymousId;
        m_superProperties.clear();
    }
    saveIdentity();
    reloadFeatureFlags();
}

void HttpProductAnalyticsClient::registerSuperProperties(const QVariantMap& properties) {
    if (!isActive())
        return;
    std::lock_guard lock(m_lock);
    m_superProperties = merged(m_superProperties, properties);
}

QVariantMap HttpProductAnalyticsClient::superProperties() const {
    std::lock_guard lock(m_lock);
    return m_superProperties;
}

void HttpProductAnalyticsClient::setPersonProperties(const QVariantMap& properties) {
    enqueue(QStringLiteral("person_properties"),
            QJsonObject{{QStringLiteral("properties"), QJsonObject::fromVariantMap(properties)}});
}

void HttpProductAnalyticsClient::setPersonPropertiesForFlags(const QVariantMap& properties, bool reload) {
    if (!isActive())
        return;
    {
        std::lock_guard lock(m_lock);
        m_flagPersonProperties = merged(m_flagPersonProperties, properties);
    }
    if (reload)
        reloadFeatureFlags();
}

void HttpProductAnalyticsClient::resetPersonPropertiesForFlags(bool reload) {
    if (!isActive())
        return;
    {
        std::lock_guard lock(m_lock);
        m_flagPersonProperties.clear();
    }
    if (reload)
        reloadFeatureFlags();
}

QString HttpProductAnalyticsClient::distinctId() const {
    std::lock_guard lock(m_lock);
    return m_distinctId;
}

QString HttpProductAnalyticsClient::anonymousId() const {
    std::lock_guard lock(m_lock);
    return m_anonymousId;
}

std::optional<QVariant> HttpProductAnalyticsClient::featureFlag(const QString& key) const {
    std::lock_guard lock(m_lock);
    const auto found = m_flags.constFind(key);
    if (found == m_flags.constEnd())
        return std::nullopt;
    return *found;
}

bool HttpProductAnalyticsClient::isFeatureEnabled(const QString& key) const {
    const std::optional<QVariant> value = featureFlag(key);
    if (!value)
        return false;
    if (value->typeId() == QMetaType::Bool)
        return value->toBool();
    // A multivariate flag is on when it names a variant.
    return value->typeId() == QMetaType::QString && !value->toString().isEmpty();
}

void HttpProductAnalyticsClient::reloadFeatureFlags(std::function<void()> completion) {
    if (!isActive()) {
        if (completion)
            QMetaObject::invokeMethod(this, std::move(completion), Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, completion = std::move(completion)] { loadFeatureFlags(completion); },
        Qt::QueuedConnection);
}

QCoro::Task<> HttpProductAnalyticsClient::loadFeatureFlags(std::function<void()> completion) {
    QPointer<HttpProductAnalyticsClient> self(this);
    QJsonObject request;
    {
        std::lock_guard lock(m_lock);
        request = QJsonObject{
            {QStringLiteral("api_key"), m_configuration.apiKey},
            {QStringLiteral("distinct_id"), m_distinctId},
            {QStringLiteral("anonymous_id"), m_anonymousId},
            {QStringLiteral("person_properties"), QJsonObject::fromVariantMap(m_flagPersonProperties)}};
    }
    const std::shared_ptr<QNetworkReply> reply = co_await post(
        endpoint(QStringLiteral("/flags")), QJsonDocument(request).toJson(QJsonDocument::Compact));
    if (!self || m_isStopping)
        co_return;

    bool received = false;
    if (detail::deliveryOf(*reply) != detail::Delivery::accepted) {
        CommonKit::logWarning(QStringLiteral("Feature flags could not be loaded status=%1 error=%2")
                                  .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                                  .arg(static_cast<int>(reply->error())),
                              httpProductAnalyticsClientLog);
    } else {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
        const QJsonValue flags = document.object().value(QStringLiteral("feature_flags"));
        if (parseError.error != QJsonParseError::NoError || !flags.isObject()) {
            CommonKit::logWarning(
                QStringLiteral("Feature flags response was not understood; flags unchanged"),
                httpProductAnalyticsClientLog);
        } else {
            std::lock_guard lock(m_lock);
            m_flags = flags.toObject().toVariantMap();
            received = true;
        }
    }
    if (received)
        Q_EMIT featureFlagsReceived();
    if (completion)
        completion();
}

void HttpProductAnalyticsClient::enqueue(const QString& type, QJsonObject message) {
    if (!isActive())
        return;
    bool reachedBatchSize = false;
    {
        std::lock_guard lock(m_lock);
        message.insert(QStringLiteral("type"), type);
        message.insert(QStringLiteral("message_id"), newIdentifier());
        message.insert(QStringLiteral("distinct_id"), m_distinctId);
        message.insert(QStringLiteral("timestamp"), now());
        m_queue.append(message);
        if (m_queue.size() > maximumQueueLength) {
            m_queue.remove(0, m_queue.size() - maximumQueueLength);
            CommonKit::logWarning(QStringLiteral("Analytics queue is full; the oldest messages were dropped"),
                                  httpProductAnalyticsClientLog);
        }
        reachedBatchSize = m_queue.size() >= m_configuration.flushAt;
    }
    if (!m_storageDirectory.isEmpty())
        m_scheduledQueueSave->request();
    if (reachedBatchSize)
        m_scheduledFlush->request();
}

QCoro::Task<> HttpProductAnalyticsClient::flush() {
    if (m_currentFlush) {
        // Messages queued meanwhile go out with this flush, unless it is refused.
        m_flushAgain = true;
        const auto running = m_currentFlush;
        co_await CommonKit::awaitCompletion(running);
        co_return;
    }
    QPointer<HttpProductAnalyticsClient> self(this);
    const auto running = std::make_shared<CommonKit::Completion<bool>>();
    m_currentFlush = running;
    do {
        m_flushAgain = false;
        while (isActive()) {
            QList<QJsonObject> batch;
            QString apiKey;
            {
                std::lock_guard lock(m_lock);
                batch = m_queue.mid(0, maximumBatchSize);
                apiKey = m_configuration.apiKey;
            }
            if (batch.isEmpty())
                break;
            QJsonArray messages;
            for (const QJsonObject& message : std::as_const(batch))
                messages.append(message);
            const QJsonObject body{{QStringLiteral("api_key"), apiKey},
                                   {QStringLiteral("sent_at"), now()},
                                   {QStringLiteral("batch"), messages}};

            const std::shared_ptr<QNetworkReply> reply = co_await post(
                endpoint(QStringLiteral("/capture")), QJsonDocument(body).toJson(QJsonDocument::Compact));
            if (!self || m_isStopping) {
                // Flushes waiting for this one end with it.
                running->resolve(false);
                co_return;
            }

            const detail::Delivery delivery = detail::deliveryOf(*reply);
            if (delivery == detail::Delivery::refusedForNow) {
                CommonKit::logWarning(
                    QStringLiteral("Analytics batch refused for now; kept for the next flush "
                                   "status=%1 error=%2")
                        .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                        .arg(static_cast<int>(reply->error())),
                    httpProductAnalyticsClientLog);
                m_flushAgain = false;
                break;
            }
            if (delivery == detail::Delivery::rejected)
                CommonKit::logWarning(
                    QStringLiteral("Analytics batch rejected and dropped status=%1 count=%2")
                        .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                        .arg(batch.size()),
                    httpProductAnalyticsClientLog);
            // Remove what was sent by identity: the queue may have dropped its oldest messages meanwhile.
            QSet<QString> sent;
            for (const QJsonObject& message : std::as_const(batch))
                sent.insert(message.value(QStringLiteral("message_id")).toString());
            {
                std::lock_guard lock(m_lock);
                m_queue.removeIf([&sent](const QJsonObject& message) {
                    return sent.contains(message.value(QStringLiteral("message_id")).toString());
                });
            }
            if (!m_storageDirectory.isEmpty())
                m_scheduledQueueSave->request();
        }
    } while (m_flushAgain);
    m_currentFlush.reset();
    running->resolve(true);
}

QCoro::Task<std::shared_ptr<QNetworkReply>> HttpProductAnalyticsClient::post(QUrl url, QByteArray body) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(analyticsRequestTimeoutMs);
    std::shared_ptr<QNetworkReply> reply(m_network.post(request, body),
                                         [](QNetworkReply* r) { r->deleteLater(); });
    m_inFlight.append(QPointer<QNetworkReply>(reply.get()));
    co_await reply.get();
    if (!m_isStopping)
        m_inFlight.removeAll(QPointer<QNetworkReply>(reply.get()));
    co_return reply;
}

int HttpProductAnalyticsClient::pendingMessageCount() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_queue.size());
}

void HttpProductAnalyticsClient::saveQueue() {
    QJsonArray messages;
    {
        std::lock_guard lock(m_lock);
        for (const QJsonObject& message : std::as_const(m_queue))
            messages.append(message);
    }
    if (!writePrivateFile(m_storageDirectory, queueFile(m_storageDirectory),
                          QJsonDocument(messages).toJson(QJsonDocument::Compact)))
        CommonKit::logWarning(QStringLiteral("Analytics queue could not be saved"),
                              httpProductAnalyticsClientLog);
}

void HttpProductAnalyticsClient::saveIdentity() const {
    if (m_storageDirectory.isEmpty())
        return;
    QJsonObject identity;
    {
        std::lock_guard lock(m_lock);
        identity = QJsonObject{{QStringLiteral("anonymous_id"), m_anonymousId},
                               {QStringLiteral("distinct_id"), m_distinctId}};
    }
    if (!writePrivateFile(m_storageDirectory, identityFile(m_storageDirectory),
                          QJsonDocument(identity).toJson(QJsonDocument::Compact)))
        CommonKit::logWarning(QStringLiteral("Analytics identity could not be saved"),
                              httpProductAnalyticsClientLog);
}

void HttpProductAnalyticsClient::loadState() {
    bool identityChanged = false;
    std::lock_guard lock(m_lock);
    if (!m_storageDirectory.isEmpty()) {
        QFile identity(identityFile(m_storageDirectory));
        if (identity.open(QIODevice::ReadOnly)) {
            const QJsonObject stored = QJsonDocument::fromJson(identity.readAll()).object();
            m_anonymousId = stored.value(QStringLiteral("anonymous_id")).toString();
            m_distinctId = stored.value(QStringLiteral("distinct_id")).toString();
        }
        QFile queue(queueFile(m_storageDirectory));
        if (queue.open(QIODevice::ReadOnly)) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(queue.readAll(), &parseError);
            if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
                CommonKit::logWarning(QStringLiteral("Saved analytics queue is damaged and was discarded"),
                                      httpProductAnalyticsClientLog);
            } else {
                for (const QJsonValue& message : document.array()) {
                    if (message.isObject())
                        m_queue.append(message.toObject());
                }
            }
        }
    }
    if (m_anonymousId.isEmpty()) {
        m_anonymousId = newIdentifier();
        identityChanged = true;
    }
    if (m_distinctId.isEmpty()) {
        m_distinctId = m_anonymousId;
        identityChanged = true;
    }
    if (identityChanged && !m_storageDirectory.isEmpty()) {
        const QJsonObject identity{{QStringLiteral("anonymous_id"), m_anonymousId},
                                   {QStringLiteral("distinct_id"), m_distinctId}};
        writePrivateFile(m_storageDirectory, identityFile(m_storageDirectory),
                         QJsonDocument(identity).toJson(QJsonDocument::Compact));
    }
}

} // namespace AnalyticsKit
