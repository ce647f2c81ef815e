#pragma once

#include <Shared/Services/PersonalDataSync/DictionaryORSet.h>
#include <Shared/Services/PersonalDataSync/DictionarySyncStateStore.h>
#include <Shared/Services/PersonalDataSync/PersonalDataNamespaceID.h>

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace OrvoKeyboard {

class ModelContext;

// Binds the dictionary rows of the personal store to the "dictionary" namespace. It owns every change of
// the namespace's sync state (each one locked update of the store, safe from any thread) and the two
// conversions between rows and the replicated set. The mutation generation is the optimistic-concurrency
// token: a merge computed from an older snapshot is not applied, and a push or no-op completion leaves the
// namespace dirty when an edit landed meanwhile. Row operations run where their model context may be used
// (the main thread). No network, no decisions about when to sync.
class DictionaryNamespaceAdapter {
public:
    enum class MergeDecision { caughtUp, pushNeeded };
    static QString name(MergeDecision decision);

    struct Rebinding {
        bool didRebind = false;
        std::optional<QString> previousUserId;
    };
    // The materialised set or its JSON wire form.
    using SetOrJSON = std::variant<DictionaryORSet, JSONValue>;

    // `onDictionaryChanged` posts the in-process "dictionary changed" notice; `onRemoteMaterializeChange`
    // announces a remote change to the helper. Both run after a materialisation that changed rows.
    DictionaryNamespaceAdapter(DictionarySyncStateStore& stateStore,
                               std::function<void()> onDictionaryChanged = {},
                               std::function<void()> onRemoteMaterializeChange = {});

    // Local changes: dirty, and one more generation per call.
    void markEdited();
    // An empty list does nothing. A stored later deletion of a key stays.
    void recordDeletions(const QStringList& keys, const QDateTime& at);

    // Rebinds (clears the watermark, the last sync time, the tombstones and the dirty flag) when the bound
    // account differs from `currentUserId`, nothing counting as a value of its own.
    Rebinding reconcileBinding(const std::optional<QString>& currentUserId);
    void applyServerTombstone();
    void applyEtagMatch(const std::optional<QDateTime>& updatedAt,
                        const std::optional<QString>& lastModifiedByDeviceId);
    void applyOwnWriteEcho(const QString& etag, const std::optional<QByteArray>& blob,
                           const QDateTime& remoteUpdatedAt,
                           const std::optional<QString>& remoteLastModifiedByDeviceId);
    // Applied only when no edit landed since the snapshot's generation; returns whether it was.
    bool applyMergeResult(const QHash<QString, QString>& absorbedTombstones, const QString& serverEtag,
                          const QByteArray& mergedBlob, const QDateTime& remoteUpdatedAt,
                          const std::optional<QString>& remoteLastModifiedByDeviceId, MergeDecision decision,
                          qint64 mutationGenerationAtSnapshot);
    void applyEmptyRemote(qint64 localCount);
    void clearDirtyAfterIdempotentNoOp(qint64 mutationGenerationBeforeCompute);
    void applyPushSuccess(const QString& etag, const QDateTime& updatedAt,
                          const std::optional<QString>& lastModifiedByDeviceId, const QByteArray& canonical,
                          qint64 mutationGenerationBeforePush);

    // The set of the rows (a later row of one key replaces an earlier one) and the given tombstones.
    DictionaryORSet computeLocalORSet(ModelContext& context, const QMap<QString, QString>& tombstones) const;
    // Writes the live keys of `set` into the rows: one row per key (the earliest created of duplicates),
    // spelling and creation time from the set, rows of keys that are not live deleted. Saves, logs and
    // notifies only when something changed. Throws the set's decoding error before touching anything, and
    // the context's save error.
    void materialize(const SetOrJSON& set, ModelContext& context);
    // The notices of a sync that changed rows, as a local edit posts them: the in-process "dictionary
    // changed" first, then the announcement to the helper.
    void announceRowsChanged();

private:
    DictionarySyncStateStore& m_stateStore;
    std::function<void()> m_onDictionaryChanged;
    std::function<void()> m_onRemoteMaterializeChange;
};

} // namespace OrvoKeyboard
