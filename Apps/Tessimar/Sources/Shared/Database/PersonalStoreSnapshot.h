#pragma once

#include <QtGlobal>

namespace OrvoKeyboard {

// What a personal store holds, as counted by the raw inspection.
struct PersonalStoreSnapshot {
    qint64 transcriptionRecordCount = 0;
    qint64 dictionaryEntryCount = 0;
    qint64 dictionaryProfileCount = 0;
    bool lifetimeStateHasUsage = false;
    qint64 pendingLifetimeMutationCount = 0;

    // A store that holds at most the default dictionary profile counts as empty.
    bool isEmpty() const {
        return transcriptionRecordCount <= 0 && dictionaryEntryCount <= 0 && dictionaryProfileCount <= 1 &&
               !lifetimeStateHasUsage && pendingLifetimeMutationCount <= 0;
    }

    friend bool operator==(const PersonalStoreSnapshot&, const PersonalStoreSnapshot&) = default;
};

} // namespace OrvoKeyboard
