#pragma once

#include <QString>
#include <QUuid>

#include <Models/EditDetectionEvent.h>
#include <Services/AccessibleElement.h>
#include <functional>
#include <optional>

namespace OrvoKeyboardHelper {

// Follows the focused field after an insertion to hand the user's corrections on. In this program it is
// wired at start-up but never armed: insertion stops it before every paste or typing fallback, and its
// stop defines the event the edit detection handler consumes. Main thread.
class EditTracker {
public:
    static constexpr double defaultWindowSeconds = 15.0;
    static constexpr double pollIntervalSeconds = 0.3;

    // The armed session; nothing in this program creates one.
    struct Snapshot {
        QUuid sessionId;
        QString refinedText;
        QString baselineFieldContent;
        AccessibleElement baselineElement;
        std::optional<QString> sourceAppName;
        std::optional<QString> sourceBundleId;
        std::optional<QString> lastPollText;
    };

    static EditTracker& shared();

    double windowSeconds = defaultWindowSeconds;
    std::function<void(const EditDetectionEvent&)> onEditDetected;

    // Stops without reading the field again; an idle tracker stays idle and reports nothing.
    void abort();
    bool isArmed() const { return m_snapshot.has_value(); }

private:
    void stop(EditStopReason reason);

    std::optional<Snapshot> m_snapshot;
};

} // namespace OrvoKeyboardHelper
