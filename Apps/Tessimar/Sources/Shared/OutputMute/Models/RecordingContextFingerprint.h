#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// A device identity made comparable within this run but unreadable outside it: a keyed SHA-256 code under a
// random key the process holds only in memory.
struct RecordingContextFingerprint {
    QByteArray digest;

    // Nothing for an empty identity.
    static std::optional<RecordingContextFingerprint> make(const QString& rawIdentity);

    friend bool operator==(const RecordingContextFingerprint&, const RecordingContextFingerprint&) = default;
};

} // namespace OrvoKeyboardHelper
