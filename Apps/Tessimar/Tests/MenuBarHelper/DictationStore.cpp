#include "DictationStore.h"

#include <CommonSettings/UserDefaults.h>
#include <Shared/Database/DatabaseMigrator.h>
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
    session.configure(std::make_shared<ModelContext>(m_container), m_container,
                      std::make_shared<OrvoKeyboard::LifetimeStatsStore>());
}

std::vector<std::shared_ptr<TranscriptionRecord>> DictationStore::records() const {
    ModelContext fresh(m_container);
    return fresh.fetch<TranscriptionRecord>();
}
