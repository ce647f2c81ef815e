#pragma once

#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

#include <QByteArray>
#include <QString>

#include <optional>

// Reading and writing the keyboard session store's records in the defaults suite: each record is the data
// value of its key, and a value that is absent, of another kind or undecodable reads as no record.
namespace TessimarCore::SuiteRecords {

inline const CommonKit::LogCategory& category() {
    static const CommonKit::LogCategory storeCategory{QStringLiteral("ContinuousDictationStore")};
    return storeCategory;
}

inline std::optional<QByteArray> bytes(const CommonSettings::UserDefaults& defaults, const char* key) {
    return defaults.data(QLatin1String(key));
}

template <typename Record>
std::optional<Record> load(const CommonSettings::UserDefaults& defaults, const char* key) {
    const std::optional<QByteArray> stored = bytes(defaults, key);
    return stored ? decodeRecord<Record>(*stored) : std::nullopt;
}

// Sets the record's bytes and synchronizes (the result ignored); nothing at all when it cannot be encoded.
template <typename Record>
void save(CommonSettings::UserDefaults& defaults, const char* key, const Record& record) {
    if (const std::optional<QByteArray> encoded = encodeRecord(record)) {
        defaults.set(*encoded, QLatin1String(key));
        defaults.synchronize();
    }
}

inline void remove(CommonSettings::UserDefaults& defaults, const char* key) {
    defaults.removeObject(QLatin1String(key));
    defaults.synchronize();
}

// Sets the bytes, synchronizes and reads the key back: true exactly when it now holds these bytes. A failed
// synchronize only logs `syncWarning`; the readback alone decides.
inline bool verifiedWrite(CommonSettings::UserDefaults& defaults, const char* key, const QByteArray& encoded,
                          const QString& syncWarning) {
    defaults.set(encoded, QLatin1String(key));
    if (!defaults.synchronize())
        CommonKit::logWarning(syncWarning, category());
    return bytes(defaults, key) == encoded;
}

template <typename Record>
bool verifiedWrite(CommonSettings::UserDefaults& defaults, const char* key, const Record& record,
                   const QString& syncWarning) {
    const std::optional<QByteArray> encoded = encodeRecord(record);
    return encoded && verifiedWrite(defaults, key, *encoded, syncWarning);
}

} // namespace TessimarCore::SuiteRecords
