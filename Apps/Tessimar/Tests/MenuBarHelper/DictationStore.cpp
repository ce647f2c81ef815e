#include "DictationStore.h"

#include "SessionFixture.h"

#include <CommonSettings/UserDefaults.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/LifetimeStatsMutation.h>
#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Statistics/LifetimeStatsStore.h>

using OrvoKeyboard::ModelContext;
using OrvoKeyboard::TranscriptionRecord;

DictationStore::DictationStore()
    : m_container(OrvoKeyboard::DatabaseMigrator::openFullContainer(
          m_folder.filePath(QStringLiteral("personal.sqlite")),
          m_folder.filePath(QStringLiteral("cache.sqlite")))) {}

void DictationStore::prepare(OrvoKeyboardHelper::MenuBarAppState::Collaborators& collaborators) const {
    collaborators.statsDefaults =
        std::make_shared<CommonSettings::UserDefaults>(m_folder.filePath(QStringLiteral("shared.conf")));
    collaborators.statsLockURL = m_folder.filePath(QStringLiteral("stats-mutation.lock"));
}

void DictationStore::attach(OrvoKeyboardHelper::MenuBarAppState& session) const {
    session.configure(
        std::make_shared<ModelContext>(m_container), m_container,
        OrvoKeyboardHelper::Testing::preparedLifetimeStore(
            m_container,
            std::make_shared<CommonSettings::UserDefaults>(m_folder.filePath(QStringLiteral("shared.conf"))),
            m_folder.filePath(QStringLiteral("stats-mutation.lock"))));
}

std::vector<std::shared_ptr<TranscriptionRecord>> DictationStore::records() const {
    ModelContext fresh(m_container);
    return fresh.fetch<TranscriptionRecord>();
}

OrvoKeyboard::LifetimeStatsSnapshot DictationStore::lifetimeTotals() const {
    ModelContext fresh(m_container);
    const auto state =
        OrvoKeyboard::LifetimeStatsStore::fetchState(fresh, OrvoKeyboard::LifetimeStatsState::totalsKey);
    return state ? state->snapshot() : OrvoKeyboard::LifetimeStatsSnapshot{};
}

qint64 DictationStore::pendingLifetimeChanges() const {
    ModelContext fresh(m_container);
    return fresh.fetchCount<OrvoKeyboard::LifetimeStatsMutation>();
}

qint64 DictationStore::sharedCounter(const QString& key) const {
    return CommonSettings::UserDefaults(m_folder.filePath(QStringLiteral("shared.conf"))).integer(key);
}
