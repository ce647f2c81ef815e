#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

namespace TessimarCore {

// Names one recording attempt across the state machine, the helper's session and the transcription
// service, so that work of a superseded attempt is recognised by identity.
struct RecordingAttemptID {
    // A fresh random (version 4) identifier.
    RecordingAttemptID();
    explicit RecordingAttemptID(QUuid rawValue);

    QUuid rawValue;

    // The standard 36-character upper-case hyphenated form.
    QString description() const;

    bool operator==(const RecordingAttemptID&) const = default;
};

inline size_t qHash(const RecordingAttemptID& id, size_t seed = 0) noexcept {
    return qHash(id.rawValue, seed);
}

} // namespace TessimarCore
