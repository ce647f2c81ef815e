#pragma once

#include <Shared/Services/PersonalDataSync/DictionarySyncState.h>
#include <Shared/Services/PersonalDataSync/PersonalDataNamespaceID.h>

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboard {

// Keeps one namespace's sync state as JSON bytes under "OrvoKeyboard.PersonalDataSync.<namespace>" in the
// shared defaults suite, and serialises every read and every read-modify-write behind one lock, so that the
// writers inside the main program never lose each other's changes. Unreadable stored bytes read as a new
// state (and are replaced by the next update). Safe from any thread; a mutation must not call back into the
// same store (the lock is not recursive).
class DictionarySyncStateStore {
public:
    // The named suite, or the application group's; the program's standard defaults, with a warning, when
    // the suite cannot be opened.
    explicit DictionarySyncStateStore(PersonalDataNamespaceID id,
                                      std::optional<QString> suiteName = std::nullopt);
    DictionarySyncStateStore(PersonalDataNamespaceID id,
                             std::shared_ptr<CommonSettings::UserDefaults> defaults);

    QString key() const { return m_key; }

    DictionarySyncState load() const;
    // Applies `mutation` to the current state under the lock, stores it and returns it.
    DictionarySyncState update(const std::function<void(DictionarySyncState&)>& mutation);

private:
    DictionarySyncState read() const;

    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    QString m_key;
    mutable std::mutex m_lock;
};

} // namespace OrvoKeyboard
