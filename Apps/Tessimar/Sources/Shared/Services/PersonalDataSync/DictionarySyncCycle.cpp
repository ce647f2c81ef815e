#include <CommonAuth/AuthClient.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/LogKit.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/PersonalDataSync/CanonicalJSON.h>
#include <Shared/Services/PersonalDataSync/DictionarySyncCycle.h>
#include <Shared/Services/PersonalDataSync/DictionarySyncStateStore.h>
#include <Shared/Services/PersonalDataSync/PersonalDataAPIClient.h>
#include <Shared/Services/PersonalDataSync/PersonalDataAPIError.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory& dictionarySyncCycleLog() {
    static const CommonKit::LogCategory coordinator{QStringLiteral("PersonalDataSync.Coordinator")};
    return coordinator;
}

const QString dictionaryName = QStringLiteral("dictionary");

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Device identifiers are shortened to their last six characters in log lines.
QString shortDevice(const std::optional<QString>& device) {
    return device ? device->right(6) : QStringLiteral("nil");
}

} // namespace

DictionarySyncCycle::DictionarySyncCycle(QObject& owner, std::shared_ptr<ModelContainer> container,
                                         PersonalDataAPIClient& apiClient, CommonAuth::AuthClient& authClient,
                                         DictionarySyncStateStore& stateStore,
                                         DictionaryNamespaceAdapter& adapter, int maxConflictRetries)
    : m_owner(&owner)
    , m_container(std::move(container))
    , m_apiClient(apiClient)
    , m_authClient(authClient)
    , m_stateStore(stateStore)
    , m_adapter(adapter)
    , m_maxConflictRetries(maxConflictRetries) {}

QCoro::Task<> DictionarySyncCycle::run() {
    int conflictAttempt = 0;
    QPointer<QObject> owner = m_owner;
    QList<PersonalDataListEntry> entries = co_await m_apiClient.list();
    if (!owner)
        throw CommonKit::CancelledError();
    for (;;) {
        std::optional<PersonalDataListEntry> listed;
        QStringList described;
        for (const auto& entry : entries) {
            if (!listed && entry.namespaceName == dictionaryName)
                listed = entry;
            described.append(QStringLiteral("%1(etag:%2,deleted:%3)")
                                 .arg(entry.namespaceName, entry.etag.value_or(QStringLiteral("-")),
                                      boolText(entry.deleted)));
        }
        CommonKit::logInfo(QStringLiteral("LIST \u2192 %1 entries [%2]; dictionary present=%3")
                               .arg(entries.size())
                               .arg(described.join(QStringLiteral(", ")), boolText(listed.has_value())),
                           dictionarySyncCycleLog());
        co_await pullAndMerge(listed);
        if (!owner)
            throw CommonKit::CancelledError();
        std::optional<QString> conflictEtag;
        try {
            co_await pushIfDirty();
            co_return;
        } catch (const PersonalDataAPIError& error) {
            if (error.errorCase() != PersonalDataAPIError::Case::preconditionFailed)
                throw;
            conflictEtag = error.currentEtag();
        }
        if (!owner)
            throw CommonKit::CancelledError();
        const QString shownEtag = conflictEtag.value_or(QStringLiteral("nil"));
        if (conflictAttempt + 1 >= m_maxConflictRetries) {
            CommonKit::logWarning(
                QStringLiteral("412 retry budget exhausted (last server etag=%1); giving up").arg(shownEtag),
                dictionarySyncCycleLog());
            throw PersonalDataAPIError::preconditionFailed(conflictEtag);
        }
        CommonKit::logInfo(QStringLiteral("412 on push (server etag=%1), rebasing (attempt %2/%3)")
                               .arg(shownEtag)
                               .arg(conflictAttempt + 1)
                               .arg(m_maxConflictRetries),
                           dictionarySyncCycleLog());
        entries = co_await m_apiClient.list();
        if (!owner)
            throw CommonKit::CancelledError();
        ++conflictAttempt;
    }
}

QCoro::Task<> DictionarySyncCycle::pullAndMerge(std::optional<PersonalDataListEntry> remote) {
    ModelContext context(m_container);
    if (!remote) {
        qint64 count = 0;
        try {
            count = context.fetchCount<DictionaryEntry>();
        } catch (const std::exception&) {
        }
        const DictionarySyncState state = m_stateStore.load();
        CommonKit::logInfo(
            QStringLiteral("pull: no dictionary on server (localEntries=%1 state.isDirty=%2 "
                           "lastSeenEtag=%3 tombstones=%4)")
                .arg(count)
                .arg(boolText(state.isDirty), state.lastSeenEtag.value_or(QStringLiteral("nil")))
                .arg(state.tombstones.size()),
            dictionarySyncCycleLog());
        m_adapter.applyEmptyRemote(count);
        co_return;
    }
    if (remote->deleted) {
        CommonKit::logInfo(QStringLiteral("pull: server tombstoned dictionary, wiping local rows"),
                           dictionarySyncCycleLog());
        const bool deleted = applyServerTombstone(context);
        m_adapter.applyServerTombstone();
        if (deleted)
            m_adapter.announceRowsChanged();
        co_return;
    }
    const DictionarySyncState state = m_stateStore.load();
    if (remote->etag && state.lastSeenEtag == remote->etag) {
        CommonKit::logInfo(
            QStringLiteral("pull: server etag %1 matches local watermark, no GET").arg(*remote->etag),
            dictionarySyncCycleLog());
        m_adapter.applyEtagMatch(remote->updatedAt, remote->lastModifiedByDeviceId);
        co_return;
    }
    CommonKit::logInfo(QStringLiteral("pull: server etag=%1, local lastSeenEtag=%2 \u2192 fetching")
                           .arg(remote->etag.value_or(QStringLiteral("?")),
                                state.lastSeenEtag.value_or(QStringLiteral("nil"))),
                       dictionarySyncCycleLog());
    QPointer<QObject> owner = m_owner;
    const std::optional<PersonalDataDocument> document = co_await m_apiClient.get(dictionaryName);
    if (!owner)
        throw CommonKit::CancelledError();
    if (!document)
        co_return;
    const std::optional<QString> me = m_authClient.storedDeviceId();
    const std::optional<QString>& writer = document->lastModifiedByDeviceId;
    if (writer && me && *writer == *me) {
        CommonKit::logDebug(
            QStringLiteral("dict pull: echo of own write (etag=%1, writer=%2), watermark only")
                .arg(document->etag, shortDevice(writer)),
            dictionarySyncCycleLog());
        std::optional<QByteArray> blob;
        try {
            blob = CanonicalJSON::serialize(document->data);
        } catch (const CanonicalJSON::Error&) {
        }
        m_adapter.applyOwnWriteEcho(document->etag, blob, document->updatedAt, writer);
        co_return;
    }
    CommonKit::logInfo(QStringLiteral("dict pull: foreign write (writer=%1, me=%2), merging")
                           .arg(shortDevice(writer), shortDevice(me)),
                       dictionarySyncCycleLog());
    const DictionaryORSet remoteSet = DictionaryORSet::fromJSONObject(document->data);
    mergeLoop(context, *document, remoteSet);
}

void DictionarySyncCycle::mergeLoop(ModelContext& context, const PersonalDataDocument& document,
                                    const DictionaryORSet& remote) {
    for (int attempt = 1;; ++attempt) {
        const DictionarySyncState state = m_stateStore.load();
        const qint64 snapshot = state.mutationGeneration;
        const DictionaryORSet local = m_adapter.computeLocalORSet(context, state.tombstones);
        const DictionaryORSet merged = DictionaryORSet::merge(local, remote);
        CommonKit::logInfo(
            QStringLiteral("pull: remote added=%1 removed=%2; local added=%3 removed=%4; merged liveKeys=%5")
                .arg(remote.added.size())
                .arg(remote.removed.size())
                .arg(local.added.size())
                .arg(local.removed.size())
                .arg(merged.liveKeys().size()),
            dictionarySyncCycleLog());
        m_adapter.materialize(merged, context);
        const JSONValue mergedJSON = merged.toJSONObject();
        const QByteArray mergedBlob = CanonicalJSON::serialize(mergedJSON);
        const QString mergedEtag = CanonicalJSON::etagOfCanonicalText(mergedBlob);
        const QString localEtag = CanonicalJSON::etag(local.toJSONObject());
        const auto decision = mergedEtag == document.etag
                                  ? DictionaryNamespaceAdapter::MergeDecision::caughtUp
                                  : DictionaryNamespaceAdapter::MergeDecision::pushNeeded;
        CommonKit::logInfo(QStringLiteral("pull: 3-way etag server=%1 local=%2 merged=%3 \u2192 %4")
                               .arg(document.etag.left(8), localEtag.left(8), mergedEtag.left(8),
                                    DictionaryNamespaceAdapter::name(decision)),
                           dictionarySyncCycleLog());
        if (m_adapter.applyMergeResult(merged.removed, document.etag, mergedBlob, document.updatedAt,
                                       document.lastModifiedByDeviceId, decision, snapshot))
            return;
        CommonKit::logInfo(
            QStringLiteral("pull: local mutation landed during merge (attempt %1/%2) \u2014 recomputing "
                           "from fresh state")
                .arg(attempt)
                .arg(m_maxConflictRetries),
            dictionarySyncCycleLog());
        if (attempt >= m_maxConflictRetries) {
            CommonKit::logWarning(
                QStringLiteral("pull: merge-apply kept conflicting after %1 attempts \u2014 leaving "
                               "watermark untouched; push leg converges via the 412 rebase loop")
                    .arg(m_maxConflictRetries),
                dictionarySyncCycleLog());
            return;
        }
    }
}

QCoro::Task<> DictionarySyncCycle::pushIfDirty() {
    ModelContext context(m_container);
    const DictionarySyncState state = m_stateStore.load();
    if (!state.isDirty) {
        CommonKit::logInfo(QStringLiteral("push: not dirty, skip"), dictionarySyncCycleLog());
        co_return;
    }
    const qint64 generation = state.mutationGeneration;
    const DictionaryORSet local = m_adapter.computeLocalORSet(context, state.tombstones);
    const QByteArray body = CanonicalJSON::serialize(local.toJSONObject());
    const QString newEtag = CanonicalJSON::etagOfCanonicalText(body);
    if (state.lastSeenEtag == newEtag) {
        CommonKit::logInfo(
            QStringLiteral("push: local etag %1 matches lastSeenEtag, clearing dirty without round-trip")
                .arg(newEtag),
            dictionarySyncCycleLog());
        m_adapter.clearDirtyAfterIdempotentNoOp(generation);
        co_return;
    }
    const std::optional<QString> ifMatch = state.lastSeenEtag;
    CommonKit::logInfo(
        QStringLiteral("push: PUT (added=%1 removed=%2 bytes=%3 newEtag=%4 If-Match=%5 blind=false)")
            .arg(local.added.size())
            .arg(local.removed.size())
            .arg(body.size())
            .arg(newEtag, ifMatch.value_or(QStringLiteral("<none>"))),
        dictionarySyncCycleLog());
    QPointer<QObject> owner = m_owner;
    const PersonalDataDocument response = co_await m_apiClient.put(dictionaryName, body, ifMatch);
    if (!owner)
        throw CommonKit::CancelledError();
    m_adapter.applyPushSuccess(response.etag, response.updatedAt, response.lastModifiedByDeviceId, body,
                               generation);
    CommonKit::logInfo(QStringLiteral("dict push: 200, etag=%1").arg(response.etag),
                       dictionarySyncCycleLog());
}

bool DictionarySyncCycle::applyServerTombstone(ModelContext& context) {
    std::vector<std::shared_ptr<DictionaryEntry>> rows;
    try {
        rows = context.fetch<DictionaryEntry>();
    } catch (const std::exception&) {
    }
    if (rows.empty())
        return false;
    for (const auto& row : rows)
        context.remove(row);
    context.save();
    CommonKit::logInfo(QStringLiteral("dict tombstone applied: deleted %1 local rows").arg(rows.size()),
                       dictionarySyncCycleLog());
    return true;
}

} // namespace OrvoKeyboard
