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
    collaborators.statsLockURL = lockPath();
}

void DictationStore::attach(OrvoKeyboardHelper::MenuBarAppState& session) const {
    session.configure(
        std::make_shared<ModelContext>(m_container), m_container,
        OrvoKeyboardHelper::Testing::preparedLifetimeStore(
            m_container,
            std::make_shared<CommonSettings::UserDefaults>(m_folder.filePath(QStringLiteral("shared.conf"))),
            lockPath()));
}

QString DictationStore::lockPath() const {
    return m_folder.filePath(QStringLiteral("stats-mutation.lock"));
}

void DictationStore::save(const std::shared_ptr<TranscriptionRecord>& record) const {
    ModelContext writer(m_container);
    writer.insert(record);
    writer.save();
}

std::vector<std::shared_ptr<TranscriptionRecord>> DictationStore::records() const {
    ModelContext fresh(m_container);
    return fresh.fetch<TranscriptionRecord>();
}

std::shared_ptr<TranscriptionRecord> DictationStore::fetch(const QUuid& id, ModelContext& context) {
    OrvoKeyboard::FetchDescriptor<TranscriptionRecord> descriptor;
    descriptor.predicate = OrvoKeyboard::Predicate::equal(QStringLiteral("id"), QVariant::fromValue(id));
    const auto records = context.fetch(descriptor);
    return records.empty() ? nullptr : records.front();
}

TranscriptionRecord DictationStore::reread(const QUuid& id) const {
    ModelContext reader(m_container);
    return *fetch(id, reader);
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
