#include <CommonKit/LogKit.h>
#include <Shared/Dictionary/DictionaryText.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/PersonalDataSync/DictionaryNamespaceAdapter.h>
#include <Shared/Services/PersonalDataSync/SyncTimestamp.h>

#include <QHash>
#include <QSet>
#include <QUuid>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory& dictionaryNamespaceAdapterLog() {
    static const CommonKit::LogCategory dictionary{QStringLiteral("PersonalDataSync.Dictionary")};
    return dictionary;
}

void logState(const QString& text) {
    CommonKit::logDebug(QStringLiteral("state: ") + text, dictionaryNamespaceAdapterLog());
}

QString flagText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::vector<std::shared_ptr<DictionaryEntry>> allRows(ModelContext& context) {
    try {
        return context.fetch<DictionaryEntry>();
    } catch (const std::exception&) {
        // An unreadable store counts as no rows; a later materialisation removes any second copies.
        return {};
    }
}

} // namespace

QString DictionaryNamespaceAdapter::name(MergeDecision decision) {
    return decision == MergeDecision::caughtUp ? QStringLiteral("caughtUp") : QStringLiteral("pushNeeded");
}

DictionaryNamespaceAdapter::DictionaryNamespaceAdapter(DictionarySyncStateStore& stateStore,
                                                       std::function<void()> onDictionaryChanged,
                                                       std::function<void()> onRemoteMaterializeChange)
    : m_stateStore(stateStore)
    , m_onDictionaryChanged(std::move(onDictionaryChanged))
    , m_onRemoteMaterializeChange(std::move(onRemoteMaterializeChange)) {}

void DictionaryNamespaceAdapter::markEdited() {
    m_stateStore.update([](DictionarySyncState& state) {
        state.isDirty = true;
        state.mutationGeneration += 1;
    });
    logState(QStringLiteral("markEdited (isDirty=true)"));
}

void DictionaryNamespaceAdapter::recordDeletions(const QStringList& keys, const QDateTime& at) {
    if (keys.isEmpty())
        return;
    const QString time = SyncTimestamp::withMilliseconds(at);
    m_stateStore.update([&](DictionarySyncState& state) {
        state.isDirty = true;
        state.mutationGeneration += 1;
        for (const QString& key : keys) {
            const auto stored = state.tombstones.constFind(key);
            if (stored == state.tombstones.cend() || !SyncTimestamp::textLess(time, *stored))
                state.tombstones.insert(key, time);
        }
    });
    logState(QStringLiteral("recordDeletions(%1) (isDirty=true)").arg(keys.size()));
}

DictionaryNamespaceAdapter::Rebinding
DictionaryNamespaceAdapter::reconcileBinding(const std::optional<QString>& currentUserId) {
    Rebinding rebinding;
    m_stateStore.update([&](DictionarySyncState& state) {
        rebinding.previousUserId = state.belongsToUserId;
        if (state.belongsToUserId == currentUserId)
            return;
        rebinding.didRebind = true;
        state.lastSeenEtag.reset();
        state.lastSeenBlob.reset();
        state.lastSyncedAt.reset();
        state.tombstones.clear();
        state.isDirty = false;
        state.belongsToUserId = currentUserId;
    });
    if (rebinding.didRebind)
        logState(QStringLiteral("reconcileBinding rebound (was=%1 now=%2)")
                     .arg(rebinding.previousUserId.value_or(QStringLiteral("anonymous")),
                          currentUserId.value_or(QStringLiteral("anonymous"))));
    return rebinding;
}

void DictionaryNamespaceAdapter::applyServerTombstone() {
    m_stateStore.update([](DictionarySyncState& state) {
        state.lastSeenEtag.reset();
        state.lastSeenBlob.reset();
        state.isDirty = false;
        state.tombstones.clear();
    });
    logState(QStringLiteral("applyServerTombstone"));
}

void DictionaryNamespaceAdapter::applyEtagMatch(const std::optional<QDateTime>& updatedAt,
                                                const std::optional<QString>& lastModifiedByDeviceId) {
    if (!updatedAt)
        return;
    m_stateStore.update([&](DictionarySyncState& state) {
        state.remoteUpdatedAt = updatedAt;
        state.remoteLastModifiedByDeviceId = lastModifiedByDeviceId;
    });
}

void DictionaryNamespaceAdapter::applyOwnWriteEcho(
    const QString& etag, const std::optional<QByteArray>& blob, const QDateTime& remoteUpdatedAt,
    const std::optional<QString>& remoteLastModifiedByDeviceId) {
    m_stateStore.update([&](DictionarySyncState& state) {
        state.lastSeenEtag = etag;
        state.lastSeenBlob = blob;
        state.remoteUpdatedAt = remoteUpdatedAt;
        state.remoteLastModifiedByDeviceId = remoteLastModifiedByDeviceId;
    });
    logState(QStringLiteral("applyOwnWriteEcho(etag=%1)").arg(etag));
}

bool DictionaryNamespaceAdapter::applyMergeResult(const QHash<QString, QString>& absorbedTombstones,
                                                  const QString& serverEtag, const QByteArray& mergedBlob,
                                                  const QDateTime& remoteUpdatedAt,
                                                  const std::optional<QString>& remoteLastModifiedByDeviceId,
                                                  MergeDecision decision,
                                                  qint64 mutationGenerationAtSnapshot) {
    bool applied = false;
    m_stateStore.update([&](DictionarySyncState& state) {
        if (state.mutationGeneration != mutationGenerationAtSnapshot)
            return;
        applied = true;
        for (auto it = absorbedTombstones.cbegin(); it != absorbedTombstones.cend(); ++it) {
            const QString incoming = SyncTimestamp::normalizeISO8601(*it);
            const auto stored = state.tombstones.constFind(it.key());
            if (stored != state.tombstones.cend() &&
                SyncTimestamp::textLess(incoming, SyncTimestamp::normalizeISO8601(*stored)))
                continue;
            state.tombstones.insert(it.key(), incoming);
        }
        state.lastSeenEtag = serverEtag;
        state.lastSeenBlob = mergedBlob;
        state.remoteUpdatedAt = remoteUpdatedAt;
        state.remoteLastModifiedByDeviceId = remoteLastModifiedByDeviceId;
        state.isDirty = decision == MergeDecision::pushNeeded;
    });
    logState(QStringLiteral("applyMergeResult(%1, absorbed=%2 tombstones, applied=%3)")
                 .arg(name(decision))
                 .arg(absorbedTombstones.size())
                 .arg(flagText(applied)));
    return applied;
}

void DictionaryNamespaceAdapter::applyEmptyRemote(qint64 localCount) {
    m_stateStore.update([&](DictionarySyncState& state) {
        state.lastSeenEtag.reset();
        state.lastSeenBlob.reset();
        if (localCount > 0 || !state.tombstones.isEmpty())
            state.isDirty = true;
    });
    logState(QStringLiteral("applyEmptyRemote(localCount=%1)").arg(localCount));
}

void DictionaryNamespaceAdapter::clearDirtyAfterIdempotentNoOp(qint64 mutationGenerationBeforeCompute) {
    m_stateStore.update([&](DictionarySyncState& state) {
        state.isDirty = state.mutationGeneration != mutationGenerationBeforeCompute;
    });
    logState(QStringLiteral("clearDirtyAfterIdempotentNoOp (still-dirty=%1)")
                 .arg(flagText(m_stateStore.load().isDirty)));
}

void DictionaryNamespaceAdapter::applyPushSuccess(const QString& etag, const QDateTime& updatedAt,
                                                  const std::optional<QString>& lastModifiedByDeviceId,
                                                  const QByteArray& canonical,
                                                  qint64 mutationGenerationBeforePush) {
    m_stateStore.update([&](DictionarySyncState& state) {
        state.lastSeenEtag = etag;
        state.lastSeenBlob = canonical;
        state.lastSyncedAt = QDateTime::currentDateTimeUtc();
        state.remoteUpdatedAt = updatedAt;
        state.remoteLastModifiedByDeviceId = lastModifiedByDeviceId;
        state.isDirty = state.mutationGeneration != mutationGenerationBeforePush;
    });
    logState(QStringLiteral("applyPushSuccess (etag=%1, still-dirty=%2)")
                 .arg(etag, flagText(m_stateStore.load().isDirty)));
}

DictionaryORSet
DictionaryNamespaceAdapter::computeLocalORSet(ModelContext& context,
                                              const QMap<QString, QString>& tombstones) const {
    DictionaryORSet set;
    for (const auto& row : allRows(context))
        set.added.insert(row->normalizedTerm, {row->term, SyncTimestamp::withMilliseconds(row->createdAt)});
    for (auto it = tombstones.cbegin(); it != tombstones.cend(); ++it)
        set.removed.insert(it.key(), SyncTimestamp::normalizeISO8601(*it));
    return set;
}

void DictionaryNamespaceAdapter::materialize(const SetOrJSON& input, ModelContext& context) {
    const DictionaryORSet set = std::holds_alternative<DictionaryORSet>(input)
                                    ? std::get<DictionaryORSet>(input)
                                    : DictionaryORSet::fromJSONObject(std::get<JSONValue>(input));
    const QSet<QString> live = set.liveKeys();
    qint64 inserted = 0;
    qint64 deleted = 0;
    QSet<QUuid> changed;

    QHash<QString, std::shared_ptr<DictionaryEntry>> kept;
    std::vector<std::shared_ptr<DictionaryEntry>> duplicates;
    for (const auto& row : allRows(context)) {
        const QString normalized = dictionaryNormalized(row->term);
        if (row->normalizedTerm != normalized) {
            row->normalizedTerm = normalized;
            changed.insert(row->id);
        }
        auto existing = kept.find(row->normalizedTerm);
        if (existing == kept.end()) {
            kept.insert(row->normalizedTerm, row);
        } else if (row->createdAt < (*existing)->createdAt) {
            duplicates.push_back(*existing);
            *existing = row;
        } else {
            duplicates.push_back(row);
        }
    }
    for (const auto& duplicate : duplicates) {
        context.remove(duplicate);
        changed.remove(duplicate->id);
        ++deleted;
    }

    for (const QString& key : live) {
        const auto entry = set.added.constFind(key);
        if (entry == set.added.cend())
            continue;
        const auto existing = kept.constFind(key);
        if (existing != kept.cend()) {
            const auto& row = *existing;
            if (row->term != entry->term) {
                row->updateTerm(entry->term);
                changed.insert(row->id);
            }
            const auto addedAt = SyncTimestamp::parse(entry->addedAt);
            if (addedAt && SyncTimestamp::withMilliseconds(row->createdAt) != entry->addedAt) {
                row->createdAt = *addedAt;
                changed.insert(row->id);
            }
        } else {
            auto row =
                std::make_shared<DictionaryEntry>(QUuid::createUuid(), entry->term, QStringLiteral("manual"));
            if (const auto addedAt = SyncTimestamp::parse(entry->addedAt))
                row->createdAt = *addedAt;
            context.insert(row);
            ++inserted;
        }
    }
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        if (live.contains(it.key()))
            continue;
        context.remove(*it);
        changed.remove((*it)->id);
        ++deleted;
    }

    if (inserted == 0 && changed.isEmpty() && deleted == 0)
        return;
    context.save();
    CommonKit::logInfo(
        QStringLiteral("Dictionary materialize: +%1 ~%2 -%3").arg(inserted).arg(changed.size()).arg(deleted),
        dictionaryNamespaceAdapterLog());
    announceRowsChanged();
}

void DictionaryNamespaceAdapter::announceRowsChanged() {
    if (m_onDictionaryChanged)
        m_onDictionaryChanged();
    if (m_onRemoteMaterializeChange)
        m_onRemoteMaterializeChange();
}

} // namespace OrvoKeyboard
