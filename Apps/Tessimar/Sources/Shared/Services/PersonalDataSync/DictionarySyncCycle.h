#pragma once

#include <Shared/Services/PersonalDataSync/DictionaryNamespaceAdapter.h>
#include <Shared/Services/PersonalDataSync/PersonalDataDocument.h>
#include <Shared/Services/PersonalDataSync/PersonalDataListEntry.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace CommonAuth {
class AuthClient;
}

namespace OrvoKeyboard {

class DictionarySyncStateStore;
class ModelContainer;
class ModelContext;
class PersonalDataAPIClient;

// One sync of the "dictionary" namespace: list, pull and merge, push with If-Match on the watermark, and a
// rebase after each 412 until the third, which ends the cycle (a write never replaces a document it has
// not merged; the coordinator backs off and runs again). Optimistic concurrency on one document: the
// merge decision compares etags of canonical text, and the mutation generation keeps local edits made
// while it waits from being overwritten or marked as pushed. Main thread; owned by `owner`, and ends
// with CancelledError when the owner (and with it the cycle) is gone after a wait.
class DictionarySyncCycle {
public:
    DictionarySyncCycle(QObject& owner, std::shared_ptr<ModelContainer> container,
                        PersonalDataAPIClient& apiClient, CommonAuth::AuthClient& authClient,
                        DictionarySyncStateStore& stateStore, DictionaryNamespaceAdapter& adapter,
                        int maxConflictRetries);

    // Throws the first error it does not handle (a third 412 included).
    QCoro::Task<> run();

private:
    QCoro::Task<> pullAndMerge(std::optional<PersonalDataListEntry> remote);
    QCoro::Task<> pushIfDirty();
    void mergeLoop(ModelContext& context, const PersonalDataDocument& document,
                   const DictionaryORSet& remote);
    // Deletes every local row; true when there were any.
    bool applyServerTombstone(ModelContext& context);

    QPointer<QObject> m_owner;
    std::shared_ptr<ModelContainer> m_container;
    PersonalDataAPIClient& m_apiClient;
    CommonAuth::AuthClient& m_authClient;
    DictionarySyncStateStore& m_stateStore;
    DictionaryNamespaceAdapter& m_adapter;
    const int m_maxConflictRetries;
};

} // namespace OrvoKeyboard
