#pragma once

#include <Shared/OutputMute/Models/RecordingOutputRouteProfile.h>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace OrvoKeyboardHelper {

// One output the mute worker changed or is about to change, kept in the recovery journal until its
// original mute state is back.
struct OutputMuteRecoveryJournalEntry {
    enum class Phase {
        prepared,                     // original state on disk, nothing written to the output yet
        mutationStarted,              // the mute write may have happened
        owned,                        // muted by a running recording
        recoveryRequired,             // no recording holds it: a recovery pass restores it
        restoredAwaitingDeparture,    // restored while its route was active; kept until the route leaves
        restoredAwaitingReactivation, // the route left after its restore; kept until it is seen again
        restoring,                    // the running operation is restoring it
    };

    QUuid operationID;
    QString outputUID;
    // Absent only in entries of the first schema, which named the output alone.
    std::optional<RecordingOutputRouteProfile> routeProfile;
    bool originalMuted = false;
    Phase phase = Phase::prepared;
    // Milliseconds since 1970-01-01 UTC, fraction kept.
    double acquiredAt = 0;
    qint64 retryCount = 0;

    bool operator==(const OutputMuteRecoveryJournalEntry&) const = default;

    // Non-empty UID without NUL, retry count not negative, finite instant.
    bool isValid() const;
    // The same output and profile; UIDs compare under canonical equivalence.
    bool sameIdentity(const OutputMuteRecoveryJournalEntry& other) const;
    // Canonical order: UID, profile name ("" without one), operation identifier.
    static bool precedes(const OutputMuteRecoveryJournalEntry& a, const OutputMuteRecoveryJournalEntry& b);

    QJsonObject toJson() const;
    // Empty when a member is missing, of the wrong type or not one of the known names.
    static std::optional<OutputMuteRecoveryJournalEntry> fromJson(const QJsonObject& object);

    static QString toString(Phase phase);
    static std::optional<Phase> phaseFromString(const QString& text);
    static double now();
};

} // namespace OrvoKeyboardHelper
