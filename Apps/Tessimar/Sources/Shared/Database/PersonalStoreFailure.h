#pragma once

#include <QString>

namespace OrvoKeyboard {

// Why a personal store could not be read: the file is damaged, SQLite reported an access or locking
// problem, or something else.
enum class PersonalStoreFailureCategory { corruption, noMutationOpenFailure, unknown };

struct PersonalStoreFailure {
    QString message;
    PersonalStoreFailureCategory category = PersonalStoreFailureCategory::unknown;

    friend bool operator==(const PersonalStoreFailure&, const PersonalStoreFailure&) = default;
};

} // namespace OrvoKeyboard
