#pragma once

#include <TessimarCore/Models/KeyboardErrorRecord.h>

#include <QList>

#include <memory>
#include <mutex>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

// The latest keyboard error records, oldest first, kept as a JSON array under "keyboard.error.records"
// in a defaults suite. At most 50 records: adding to a full store drops the oldest. A stored entry that
// no longer decodes is skipped on reading; the others stay.
class KeyboardErrorStore {
public:
    static inline const QString userDefaultsKey = QStringLiteral("keyboard.error.records");
    static constexpr qsizetype maxRecords = 50;

    explicit KeyboardErrorStore(std::shared_ptr<CommonSettings::UserDefaults> defaults);

    void add(const KeyboardErrorRecord& record);
    QList<KeyboardErrorRecord> records() const;
    void clear();

private:
    QList<KeyboardErrorRecord> read() const;

    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    mutable std::mutex m_lock;
};

} // namespace TessimarCore
