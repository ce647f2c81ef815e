#pragma once

#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContainer.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsSnapshot.h>

#include <QTemporaryDir>

#include <State/MenuBarAppState.h>
#include <memory>
#include <vector>

// The history and lifetime statistics of a session in real SQLite files and a statistics suite of a
// folder of its own. Saving encrypts a record's fields with the keyring's key of the bundle's group.
class DictationStore {
public:
    DictationStore();

    // Points the session's statistics suite and lock at this folder.
    void prepare(OrvoKeyboardHelper::MenuBarAppState::Collaborators& collaborators) const;
    // Attaches the store to the session, as the start-up does.
    void attach(OrvoKeyboardHelper::MenuBarAppState& session) const;
    // The records saved so far, read through a context of their own.
    std::vector<std::shared_ptr<OrvoKeyboard::TranscriptionRecord>> records() const;
    // The lifetime totals row and the changes still pending for it.
    OrvoKeyboard::LifetimeStatsSnapshot lifetimeTotals() const;
    qint64 pendingLifetimeChanges() const;
    // A counter of the statistics suite, as the main program reads it.
    qint64 sharedCounter(const QString& key) const;

private:
    QTemporaryDir m_folder;
    std::shared_ptr<OrvoKeyboard::ModelContainer> m_container;
};
