#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <Shared/Services/PersonalDataSync/DictionarySyncCycle.h>
#include <Shared/Services/PersonalDataSync/PersonalDataAPIClient.h>
#include <Shared/Services/PersonalDataSync/PersonalDataAPIError.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QPointer>

#include <cmath>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory& personalDataSyncCoordinatorLog() {
    static const CommonKit::LogCategory coordinator{QStringLiteral("PersonalDataSync.Coordinator")};
    return coordinator;
}

PersonalDataSyncCoordinator* sharedCoordinator = nullptr;

constexpr double maximumCooldownSeconds = 3600;

template <typename T, typename Signal>
void assign(PersonalDataSyncCoordinator* owner, T& field, const T& value, Signal changed) {
    if (field == value)
        return;
    field = value;
    Q_EMIT(owner->*changed)();
}

} // namespace

PersonalDataSyncCoordinator::PersonalDataSyncCoordinator(std::shared_ptr<ModelContainer> modelContainer,
                                                         CommonAuth::AuthClient& authClient,
                                                         CommonAuth::AccountClient& accountClient,
                                                         QObject* parent)
    : PersonalDataSyncCoordinator(std::move(modelContainer), PersonalDataAPIClient::shared(), authClient,
                                  accountClient, Options{}, parent) {}

PersonalDataSyncCoordinator::PersonalDataSyncCoordinator(std::shared_ptr<ModelContainer> modelContainer,
                                                         PersonalDataAPIClient& apiClient,
                                                         CommonAuth::AuthClient& authClient,
                                                         CommonAuth::AccountClient& accountClient,
                                                         Options options, QObject* parent)
    : QObject(parent)
    , m_modelContainer(std::move(modelContainer))
    , m_apiClient(apiClient)
    , m_authClient(authClient)
    , m_authenticationCheck(std::move(options.authenticationCheck))
    , m_clock(options.clock ? std::move(options.clock) : [] { return QDateTime::currentDateTimeUtc(); })
    , m_sleep(options.sleep ? std::move(options.sleep) : &CommonKit::sleepFor)
    , m_currentUserId(std::move(options.currentUserId))
    , m_dictionaryStateStore(options.stateStore ? std::move(options.stateStore)
                                                : std::make_shared<DictionarySyncStateStore>(
                                                      PersonalDataNamespaceID::dictionary)) {
    if (!m_currentUserId) {
        CommonAuth::AccountClient* account = &accountClient;
        m_currentUserId = [account]() -> std::optional<QString> {
            const auto info = account->accountInfo();
            return info ? std::optional(info->userId) : std::nullopt;
        };
    }
    if (!m_authenticationCheck) {
        CommonAuth::AuthClient* auth = &authClient;
        m_authenticationCheck = [auth]() -> QCoro::Task<bool> { co_return auth->isPlatformAuthenticated(); };
    }
    // The adapter is owned here, so its notices may reach the ones the start-up sets later.
    m_dictionaryAdapter = std::make_unique<DictionaryNamespaceAdapter>(
        *m_dictionaryStateStore,
        [this] {
            if (m_postDictionaryChanged)
                m_postDictionaryChanged();
        },
        [this] {
            if (m_announceRemoteChange)
                m_announceRemoteChange();
        });
    m_cycle = std::make_unique<DictionarySyncCycle>(*this, m_modelContainer, m_apiClient, m_authClient,
                                                    *m_dictionaryStateStore, *m_dictionaryAdapter,
                                                    maxConflictRetries);
    applyStoredDictionaryDiagnostics();
}

PersonalDataSyncCoordinator::~PersonalDataSyncCoordinator() {
    m_debounceTask.cancel();
    if (sharedCoordinator == this)
        sharedCoordinator = nullptr;
}

PersonalDataSyncCoordinator* PersonalDataSyncCoordinator::shared() {
    return sharedCoordinator;
}

void PersonalDataSyncCoordinator::setShared(PersonalDataSyncCoordinator* coordinator) {
    sharedCoordinator = coordinator;
}

void PersonalDataSyncCoordinator::setChangeNotices(std::function<void()> postDictionaryChanged,
                                                   std::function<void()> announceRemoteChange) {
    m_postDictionaryChanged = std::move(postDictionaryChanged);
    m_announceRemoteChange = std::move(announceRemoteChange);
}

void PersonalDataSyncCoordinator::setSyncing(bool value) {
    assign(this, m_isSyncing, value, &PersonalDataSyncCoordinator::isSyncingChanged);
}

void PersonalDataSyncCoordinator::applyDictionaryDiagnostics(const DictionarySyncState& state) {
    assign(this, m_dictionaryRemoteUpdatedAt, state.remoteUpdatedAt,
           &PersonalDataSyncCoordinator::dictionaryRemoteUpdatedAtChanged);
    assign(this, m_dictionaryRemoteLastModifiedByDeviceId, state.remoteLastModifiedByDeviceId,
           &PersonalDataSyncCoordinator::dictionaryRemoteLastModifiedByDeviceIdChanged);
    assign(this, m_dictionaryLastSeenEtag, state.lastSeenEtag,
           &PersonalDataSyncCoordinator::dictionaryLastSeenEtagChanged);
    assign(this, m_dictionaryTombstoneCount, qint64(state.tombstones.size()),
           &PersonalDataSyncCoordinator::dictionaryTombstoneCountChanged);
    assign(this, m_dictionaryIsDirty, state.isDirty, &PersonalDataSyncCoordinator::dictionaryIsDirtyChanged);
}

void PersonalDataSyncCoordinator::noteDictionaryEdited() {
    m_dictionaryAdapter->markEdited();
    applyStoredDictionaryDiagnostics();
    scheduleDebouncedSync();
}

void PersonalDataSyncCoordinator::recordDictionaryDeletions(const QStringList& normalizedTerms) {
    m_dictionaryAdapter->recordDeletions(normalizedTerms, now());
    applyStoredDictionaryDiagnostics();
    scheduleDebouncedSync();
}

void PersonalDataSyncCoordinator::scheduleDebouncedSync() {
    CommonKit::logDebug(QStringLiteral("scheduleDebouncedSync: debounce armed (%1 seconds)")
                            .arg(QString::number(double(editDebounce.count()) / 1000.0, 'f', 1)),
                        personalDataSyncCoordinatorLog());
    m_debounceTask.cancel();
    QPointer<PersonalDataSyncCoordinator> self(this);
    Sleep sleep = m_sleep;
    m_debounceTask =
        CommonKit::launch(this, [self, sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
            try {
                co_await sleep(editDebounce, token);
            } catch (const CommonKit::CancelledError&) {
            }
            if (token.isCancelled() || !self)
                co_return;
            co_await self->syncAll();
        });
}

QCoro::Task<> PersonalDataSyncCoordinator::syncAllIfStale(std::chrono::seconds maxAge) {
    const QDateTime current = now();
    if (!m_lastSyncedAt) {
        co_await syncAll();
        co_return;
    }
    const double elapsed = double(m_lastSyncedAt->msecsTo(current)) / 1000.0;
    const qint64 threshold = maxAge.count();
    if (elapsed >= double(threshold)) {
        co_await syncAll();
        co_return;
    }
    CommonKit::logDebug(QStringLiteral("syncAllIfStale: last sync %1s ago < %2s threshold, skip")
                            .arg(qint64(std::trunc(elapsed)))
                            .arg(threshold),
                        personalDataSyncCoordinatorLog());
}

QCoro::Task<> PersonalDataSyncCoordinator::syncAll() {
    if (m_isSyncing) {
        CommonKit::logDebug(QStringLiteral("syncAll: already syncing, skipping"),
                            personalDataSyncCoordinatorLog());
        co_return;
    }
    if (m_nextRetryNotBefore && now() < *m_nextRetryNotBefore) {
        CommonKit::logDebug(
            QStringLiteral("syncAll: in retry-after cooldown, ~%1s remaining; skipping")
                .arg(qint64(std::trunc(double(now().msecsTo(*m_nextRetryNotBefore)) / 1000.0))),
            personalDataSyncCoordinatorLog());
        co_return;
    }
    setSyncing(true);
    QPointer<PersonalDataSyncCoordinator> self(this);
    const bool authenticated = co_await m_authenticationCheck();
    if (!self)
        co_return;
    if (!authenticated) {
        CommonKit::logDebug(
            QStringLiteral("syncAll: not platform-authenticated, skipping (will retry on login)"),
            personalDataSyncCoordinatorLog());
        setSyncing(false);
        co_return;
    }
    // A valid token without the account's record (it failed to store at sign-in, or names another user
    // than the token): binding the state to no account would drop the pending deletions and later bring
    // them back from the server, so the pass ends here as if it were not signed in.
    if (!m_currentUserId()) {
        CommonKit::logDebug(
            QStringLiteral("syncAll: no account information, skipping (will retry when it is back)"),
            personalDataSyncCoordinatorLog());
        setSyncing(false);
        co_return;
    }
    CommonKit::logInfo(QStringLiteral("syncAll: cycle start"), personalDataSyncCoordinatorLog());
    std::optional<QString> failure;
    try {
        co_await reconcileAccountBinding();
        if (!self)
            co_return;
        co_await m_cycle->run();
        if (!self)
            co_return;
        assign(this, m_lastSyncedAt, std::optional(now()), &PersonalDataSyncCoordinator::lastSyncedAtChanged);
        assign(this, m_syncError, std::optional<QString>(), &PersonalDataSyncCoordinator::syncErrorChanged);
        m_nextRetryNotBefore.reset();
        CommonKit::logInfo(QStringLiteral("syncAll: cycle done"), personalDataSyncCoordinatorLog());
    } catch (const PersonalDataAPIError& error) {
        if (!self)
            co_return;
        applyBackoff(error);
        failure = error.userFacingMessage();
        CommonKit::logWarning(QStringLiteral("syncAll failed: ") + error.description(),
                              personalDataSyncCoordinatorLog());
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        failure = TessimarCore::LocalizedStrings::localized(QStringLiteral("sync.error.serviceUnavailable"));
        CommonKit::logWarning(QStringLiteral("syncAll failed: ") + CommonKit::describeError(error),
                              personalDataSyncCoordinatorLog());
    }
    if (failure)
        assign(this, m_syncError, failure, &PersonalDataSyncCoordinator::syncErrorChanged);
    applyStoredDictionaryDiagnostics();
    setSyncing(false);
    Q_EMIT passFinished();
}

QCoro::Task<> PersonalDataSyncCoordinator::reconcileAccountBinding() {
    const std::optional<QString> current = m_currentUserId();
    const auto rebinding = m_dictionaryAdapter->reconcileBinding(current);
    if (rebinding.didRebind)
        CommonKit::logInfo(QStringLiteral("account binding changed (was=%1 now=%2) \u2014 wiped sync state")
                               .arg(rebinding.previousUserId.value_or(QStringLiteral("anonymous")),
                                    current.value_or(QStringLiteral("anonymous"))),
                           personalDataSyncCoordinatorLog());
    co_return;
}

void PersonalDataSyncCoordinator::applyBackoff(const PersonalDataAPIError& error) {
    const QDateTime current = now();
    const auto cooldownUntil = [&](double seconds) {
        return current.addMSecs(qint64(std::min(seconds, maximumCooldownSeconds) * 1000.0));
    };
    switch (error.errorCase()) {
    case PersonalDataAPIError::Case::rateLimited: {
        const double cooldown = std::min(error.retryAfter().value_or(60.0), maximumCooldownSeconds);
        m_nextRetryNotBefore = cooldownUntil(cooldown);
        CommonKit::logInfo(QStringLiteral("backoff: rate-limited for %1s").arg(qint64(std::trunc(cooldown))),
                           personalDataSyncCoordinatorLog());
        return;
    }
    case PersonalDataAPIError::Case::serverError: {
        const auto& context = error.context();
        const double cooldown = std::min(context.retryAfter.value_or(30.0), maximumCooldownSeconds);
        m_nextRetryNotBefore = cooldownUntil(cooldown);
        CommonKit::logInfo(QStringLiteral("backoff: %1 server failure, cooldown %2s%3")
                               .arg(context.statusCode)
                               .arg(qint64(std::trunc(cooldown)))
                               .arg(context.retryAfter ? QStringLiteral(" (server-directed)") : QString()),
                           personalDataSyncCoordinatorLog());
        return;
    }
    case PersonalDataAPIError::Case::networkError:
        m_nextRetryNotBefore = cooldownUntil(30);
        CommonKit::logInfo(QStringLiteral("backoff: network failure, 30s cooldown"),
                           personalDataSyncCoordinatorLog());
        return;
    // Other devices kept writing through every rebase: the next pass merges what they wrote.
    case PersonalDataAPIError::Case::preconditionFailed:
        m_nextRetryNotBefore = cooldownUntil(30);
        CommonKit::logInfo(QStringLiteral("backoff: write conflicts, 30s cooldown"),
                           personalDataSyncCoordinatorLog());
        return;
    default:
        return;
    }
}

} // namespace OrvoKeyboard
