#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Services/PersonalDataSync/DictionaryNamespaceAdapter.h>
#include <Shared/Services/PersonalDataSync/DictionarySyncStateStore.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace CommonAuth {
class AccountClient;
class AuthClient;
} // namespace CommonAuth

namespace OrvoKeyboard {

class DictionarySyncCycle;
class ModelContainer;
class PersonalDataAPIClient;
class PersonalDataAPIError;

// Keeps the personal dictionary in step with the signed-in account's personal-data service. Owns the
// triggers (the staleness check of the authentication tick, the application becoming active, the
// dictionary page, a 2-second debounce after local edits), the single-flight rule, the back-off gate, the
// binding of the sync state to the account, and what the pages show (syncing, last sync, last error, the
// dictionary's diagnostics). One per main program, published as shared(); every other caller does nothing
// while that is empty. Main thread only; a pass never resumes into a deleted coordinator.
class PersonalDataSyncCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(QDateTime lastSyncedAt READ lastSyncedAtValue NOTIFY lastSyncedAtChanged)
    Q_PROPERTY(QString syncError READ syncErrorValue NOTIFY syncErrorChanged)
    Q_PROPERTY(
        QString dictionaryLastSeenEtag READ dictionaryLastSeenEtagValue NOTIFY dictionaryLastSeenEtagChanged)
    Q_PROPERTY(
        qint64 dictionaryTombstoneCount READ dictionaryTombstoneCount NOTIFY dictionaryTombstoneCountChanged)
    Q_PROPERTY(bool dictionaryIsDirty READ dictionaryIsDirty NOTIFY dictionaryIsDirtyChanged)

public:
    // Whether a pass may talk to the service; by default the authentication client's token state.
    using AuthenticationCheck = std::function<QCoro::Task<bool>()>;
    using Clock = std::function<QDateTime()>;
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    // What a test replaces; the main program passes none of it.
    struct Options {
        AuthenticationCheck authenticationCheck;
        std::shared_ptr<DictionarySyncStateStore> stateStore; // default: the application group's suite
        Clock clock;                                          // default: the system clock
        Sleep sleep;                                          // default: CommonKit::sleepFor
        // The signed-in account's user id; default: the account client's account information.
        std::function<std::optional<QString>()> currentUserId;
    };

    static constexpr int maxConflictRetries = 3;
    static constexpr std::chrono::milliseconds editDebounce{2000};

    PersonalDataSyncCoordinator(std::shared_ptr<ModelContainer> modelContainer,
                                CommonAuth::AuthClient& authClient, CommonAuth::AccountClient& accountClient,
                                QObject* parent = nullptr);
    PersonalDataSyncCoordinator(std::shared_ptr<ModelContainer> modelContainer,
                                PersonalDataAPIClient& apiClient, CommonAuth::AuthClient& authClient,
                                CommonAuth::AccountClient& accountClient, Options options,
                                QObject* parent = nullptr);
    ~PersonalDataSyncCoordinator() override;

    // The main program's coordinator; nothing until its start-up sets one.
    static PersonalDataSyncCoordinator* shared();
    static void setShared(PersonalDataSyncCoordinator* coordinator);

    bool isSyncing() const { return m_isSyncing; }
    std::optional<QDateTime> lastSyncedAt() const { return m_lastSyncedAt; }
    std::optional<QString> syncError() const { return m_syncError; }
    std::optional<QDateTime> nextRetryNotBefore() const { return m_nextRetryNotBefore; }
    std::optional<QDateTime> dictionaryRemoteUpdatedAt() const { return m_dictionaryRemoteUpdatedAt; }
    std::optional<QString> dictionaryRemoteLastModifiedByDeviceId() const {
        return m_dictionaryRemoteLastModifiedByDeviceId;
    }
    std::optional<QString> dictionaryLastSeenEtag() const { return m_dictionaryLastSeenEtag; }
    qint64 dictionaryTombstoneCount() const { return m_dictionaryTombstoneCount; }
    bool dictionaryIsDirty() const { return m_dictionaryIsDirty; }

    DictionaryNamespaceAdapter& dictionaryAdapter() { return *m_dictionaryAdapter; }
    std::shared_ptr<ModelContainer> container() const { return m_modelContainer; }

    // One guarded pass: refused while one runs, during a cooldown and without authentication. Failures go
    // to syncError (and, for rate limits, server and network failures and write conflicts that outlast
    // the rebases, a cooldown); never throws.
    QCoro::Task<> syncAll();
    // A pass unless the last success is younger than `maxAge` (whole seconds).
    QCoro::Task<> syncAllIfStale(std::chrono::seconds maxAge);

    // Saved local changes: each marks the namespace dirty, refreshes the diagnostics and re-arms the
    // debounce, so a burst of edits gives one pass editDebounce after the last.
    void noteDictionaryEdited();
    void recordDictionaryDeletions(const QStringList& normalizedTerms);
    // The helper changed the dictionary (the same as noteDictionaryEdited()).
    void markDictionaryEdited() { noteDictionaryEdited(); }

    void scheduleDebouncedSync();
    void applyDictionaryDiagnostics(const DictionarySyncState& state);
    void applyStoredDictionaryDiagnostics() { applyDictionaryDiagnostics(m_dictionaryStateStore->load()); }
    // The notices after a merge changed rows: the in-process "OrvoKeyboard.dictionaryChanged" and the
    // helper's ".dictionaryUpdated" with the source "remote_sync". The start-up sets them once its
    // notification center and bus channel exist; until then nothing is posted.
    void setChangeNotices(std::function<void()> postDictionaryChanged,
                          std::function<void()> announceRemoteChange);

Q_SIGNALS:
    void isSyncingChanged();
    void lastSyncedAtChanged();
    void syncErrorChanged();
    void dictionaryRemoteUpdatedAtChanged();
    void dictionaryRemoteLastModifiedByDeviceIdChanged();
    void dictionaryLastSeenEtagChanged();
    void dictionaryTombstoneCountChanged();
    void dictionaryIsDirtyChanged();
    // A pass ended (after the authentication check let it run), successfully or not.
    void passFinished();

private:
    QDateTime now() const { return m_clock(); }
    QCoro::Task<> reconcileAccountBinding();
    void applyBackoff(const PersonalDataAPIError& error);
    void setSyncing(bool value);
    QDateTime lastSyncedAtValue() const { return m_lastSyncedAt.value_or(QDateTime()); }
    QString syncErrorValue() const { return m_syncError.value_or(QString()); }
    QString dictionaryLastSeenEtagValue() const { return m_dictionaryLastSeenEtag.value_or(QString()); }

    std::shared_ptr<ModelContainer> m_modelContainer;
    PersonalDataAPIClient& m_apiClient;
    CommonAuth::AuthClient& m_authClient;
    AuthenticationCheck m_authenticationCheck;
    Clock m_clock;
    Sleep m_sleep;
    std::function<std::optional<QString>()> m_currentUserId;
    std::function<void()> m_postDictionaryChanged;
    std::function<void()> m_announceRemoteChange;
    std::shared_ptr<DictionarySyncStateStore> m_dictionaryStateStore;
    std::unique_ptr<DictionaryNamespaceAdapter> m_dictionaryAdapter;
    std::unique_ptr<DictionarySyncCycle> m_cycle;
    CommonKit::TaskHandle m_debounceTask;

    bool m_isSyncing = false;
    std::optional<QDateTime> m_lastSyncedAt;
    std::optional<QString> m_syncError;
    std::optional<QDateTime> m_nextRetryNotBefore;
    std::optional<QDateTime> m_dictionaryRemoteUpdatedAt;
    std::optional<QString> m_dictionaryRemoteLastModifiedByDeviceId;
    std::optional<QString> m_dictionaryLastSeenEtag;
    qint64 m_dictionaryTombstoneCount = 0;
    bool m_dictionaryIsDirty = false;
};

} // namespace OrvoKeyboard
