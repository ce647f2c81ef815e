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
    const std::shared_ptr<OrvoKeyboard::ModelContainer>& container() const { return m_container; }
    // The lock of the statistics' mutations.
    QString lockPath() const;
    // Inserts a record and saves it through a context of its own.
    void save(const std::shared_ptr<OrvoKeyboard::TranscriptionRecord>& record) const;
    // The records saved so far, read through a context of their own.
    std::vector<std::shared_ptr<OrvoKeyboard::TranscriptionRecord>> records() const;
    // The record with `id` as `context` sees it; null when there is none.
    static std::shared_ptr<OrvoKeyboard::TranscriptionRecord> fetch(const QUuid& id,
                                                                    OrvoKeyboard::ModelContext& context);
    // The record as another reader of the store sees it now.
    OrvoKeyboard::TranscriptionRecord reread(const QUuid& id) const;
    // The lifetime totals row and the changes still pending for it.
    OrvoKeyboard::LifetimeStatsSnapshot lifetimeTotals() const;
    qint64 pendingLifetimeChanges() const;
    // A counter of the statistics suite, as the main program reads it.
    qint64 sharedCounter(const QString& key) const;

private:
    QTemporaryDir m_folder;
    std::shared_ptr<OrvoKeyboard::ModelContainer> m_container;
};
