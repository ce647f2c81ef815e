#include <CommonKit/DecodingError.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Services/Alerts/KeyboardErrorStore.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace TessimarCore {

KeyboardErrorStore::KeyboardErrorStore(std::shared_ptr<CommonSettings::UserDefaults> defaults)
    : m_defaults(std::move(defaults)) {}

QList<KeyboardErrorRecord> KeyboardErrorStore::read() const {
    QList<KeyboardErrorRecord> records;
    const auto data = m_defaults->data(userDefaultsKey);
    if (!data)
        return records;
    for (const QJsonValue& entry : QJsonDocument::fromJson(*data).array()) {
        try {
            records.append(KeyboardErrorRecord::fromJson(entry.toObject()));
        } catch (const CommonKit::DecodingError&) {
        }
    }
    return records;
}

void KeyboardErrorStore::add(const KeyboardErrorRecord& record) {
    std::lock_guard lock(m_lock);
    QList<KeyboardErrorRecord> records = read();
    records.append(record);
    if (records.size() > maxRecords)
        records.remove(0, records.size() - maxRecords);
    QJsonArray array;
    for (const KeyboardErrorRecord& stored : records)
        array.append(stored.toJson());
    m_defaults->set(QJsonDocument(array).toJson(QJsonDocument::Compact), userDefaultsKey);
}

QList<KeyboardErrorRecord> KeyboardErrorStore::records() const {
    std::lock_guard lock(m_lock);
    return read();
}

void KeyboardErrorStore::clear() {
    std::lock_guard lock(m_lock);
    m_defaults->removeObject(userDefaultsKey);
}

} // namespace TessimarCore
