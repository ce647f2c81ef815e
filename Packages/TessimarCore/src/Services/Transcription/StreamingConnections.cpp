#include "ASRLog.h"

#include <CommonKit/Error.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Transcription/StreamingConnections.h>

#include <QElapsedTimer>

#include <typeinfo>

namespace TessimarCore {

using CommonKit::CancellationToken;
using CommonKit::Completion;

namespace {

// The unqualified name of an error's dynamic type.
QString errorTypeName(const std::exception_ptr& error) {
    const auto unqualified = [](const std::type_info& type) {
        const QString name = CommonKit::Error::typeName(type);
        return name.mid(name.lastIndexOf(QLatin1String("::")) + (name.contains(QLatin1String("::")) ? 2 : 0));
    };
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return unqualified(typeid(failure));
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

QString elapsedMilliseconds(const QElapsedTimer& timer) {
    return QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 0);
}

} // namespace

StreamingConnections::ConnectTask::ConnectTask(CommonKit::TaskHandle handle,
                                               std::shared_ptr<Completion<bool>> connected)
    : m_handle(std::move(handle))
    , m_connected(std::move(connected)) {}

QCoro::Task<bool> StreamingConnections::ConnectTask::outcome() const {
    return outcomeOf(m_handle, m_connected);
}

QCoro::Task<bool> StreamingConnections::ConnectTask::outcomeOf(CommonKit::TaskHandle handle,
                                                               std::shared_ptr<Completion<bool>> connected) {
    co_await handle.finished();
    // A task cancelled before it ran never connected.
    if (!connected->isSettled())
        co_return false;
    co_return co_await CommonKit::awaitCompletion(connected);
}

StreamingConnections::StreamingConnections(QObject* context, Observer observer)
    : m_context(context)
    , m_observer(std::move(observer)) {}

void StreamingConnections::release(QObject* context, std::shared_ptr<TranscriptionStreamingClient> client) {
    if (!client)
        return;
    CommonKit::launch(context, [client](CancellationToken) -> QCoro::Task<> {
        client->cancel();
        co_return;
    });
}

void StreamingConnections::writePreconnect(std::optional<PreconnectRecord> record) {
    m_observer(Record::preconnect, [&] { m_preconnect = std::move(record); });
}

void StreamingConnections::writePending(std::optional<PendingConnection> pending) {
    m_observer(Record::pending, [&] { m_pending = std::move(pending); });
}

// Pre-connection.

std::optional<RecordingAttemptID> StreamingConnections::preconnectOwner() const {
    return m_preconnect ? std::optional(m_preconnect->owner) : std::nullopt;
}

QCoro::Task<> StreamingConnections::runPreconnect(std::shared_ptr<TranscriptionStreamingClient> client,
                                                  Endpoint endpoint,
                                                  std::shared_ptr<Completion<bool>> connected,
                                                  CancellationToken token) {
    if (token.isCancelled()) {
        client->cancel();
        connected->resolve(false);
        co_return;
    }
    const QString modelFields = streamingModelLogFields(endpoint.protocolVersion);
    QElapsedTimer timer;
    timer.start();
    try {
        co_await client->connect(endpoint.baseURL, std::nullopt, endpoint.protocolVersion, std::nullopt,
                                 std::move(endpoint.tokenProvider), token);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!token.isCancelled())
            CommonKit::logWarning(QStringLiteral("Streaming pre-connect failed: ") + modelFields +
                                      QStringLiteral(" elapsed_ms=") + elapsedMilliseconds(timer) +
                                      QStringLiteral(" error_type=") + errorTypeName(failure),
                                  asrLogCategory());
        client->cancel();
        connected->resolve(false);
        co_return;
    }
    if (token.isCancelled()) {
        client->cancel();
        connected->resolve(false);
        co_return;
    }
    CommonKit::logInfo(QStringLiteral("Streaming pre-connect initiated: ") + modelFields +
                           QStringLiteral(" elapsed_ms=") + elapsedMilliseconds(timer),
                       asrLogCategory());
    connected->resolve(true);
}

void StreamingConnections::preconnect(RecordingAttemptID owner,
                                      std::shared_ptr<TranscriptionStreamingClient> client,
                                      Endpoint endpoint) {
    cancelPreconnect();
    auto connected = std::make_shared<Completion<bool>>();
    CommonKit::TaskHandle handle = CommonKit::launch(
        m_context, [client, endpoint = std::move(endpoint), connected](CancellationToken token) {
            return runPreconnect(client, endpoint, connected, std::move(token));
        });
    writePreconnect(PreconnectRecord{owner, std::move(client), ConnectTask(std::move(handle), connected)});
}

std::optional<RecordingAttemptID>
StreamingConnections::cancelPreconnect(const std::optional<RecordingAttemptID>& owner) {
    if (!m_preconnect || (owner && m_preconnect->owner != *owner))
        return std::nullopt;
    const PreconnectRecord record = *m_preconnect;
    writePreconnect(std::nullopt);
    record.task.cancel();
    release(m_context, record.client);
    return record.owner;
}

void StreamingConnections::cancelPreconnectNotOwnedBy(const RecordingAttemptID& owner) {
    if (m_preconnect && m_preconnect->owner != owner)
        cancelPreconnect();
}

std::optional<StreamingConnections::Preconnected>
StreamingConnections::takePreconnect(const RecordingAttemptID& owner) {
    if (!m_preconnect || m_preconnect->owner != owner)
        return std::nullopt;
    const PreconnectRecord record = *m_preconnect;
    writePreconnect(std::nullopt);
    writePending(PendingConnection{owner, record.client, record.task});
    return Preconnected{record.client, record.task};
}

// Pending connection.

std::optional<RecordingAttemptID> StreamingConnections::pendingOwner() const {
    return m_pending ? std::optional(m_pending->owner) : std::nullopt;
}

void StreamingConnections::setPending(RecordingAttemptID owner,
                                      std::shared_ptr<TranscriptionStreamingClient> client) {
    writePending(PendingConnection{owner, std::move(client), std::nullopt});
}

void StreamingConnections::cancelPending(const std::optional<RecordingAttemptID>& owner) {
    if (!m_pending || (owner && m_pending->owner != *owner))
        return;
    const PendingConnection pending = *m_pending;
    writePending(std::nullopt);
    if (pending.preconnectTask)
        pending.preconnectTask->cancel();
    release(m_context, pending.client);
}

void StreamingConnections::attachPending(const RecordingAttemptID& owner) {
    if (m_pending && m_pending->owner == owner)
        writePending(std::nullopt);
}

} // namespace TessimarCore
