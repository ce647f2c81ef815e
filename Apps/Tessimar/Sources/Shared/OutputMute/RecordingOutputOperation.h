#pragma once

#include <Shared/OutputMute/Models/RecordingOutputRouteKey.h>
#include <Shared/OutputMute/RecordingOutputClock.h>
#include <Shared/OutputMute/RecordingOutputMuteWorker.h>
#include <Shared/OutputMute/RouteChangeGate.h>
#include <Shared/OutputMute/RouteEventEvidence.h>
#include <TessimarCore/Services/Audio/AudioInputTransportClass.h>
#include <TessimarCore/Services/Audio/RecordingOutputDevice.h>
#include <TessimarCore/Services/Audio/RecordingOutputListener.h>

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>

namespace OrvoKeyboardHelper {

// One recording's output protection, from its start until every output it muted is given back.
struct RecordingOutputOperation {
    using Phase = RecordingOutputMuteWorker::Phase;
    using Device = TessimarCore::RecordingOutputDevice;
    using Listener = TessimarCore::RecordingOutputListenerHandle;

    // An output the operation muted, or found muted and keeps listening to.
    struct OwnedOutput {
        RecordingOutputRouteKey routeKey;
        Device device;              // as last seen
        bool originalMuted = false; // muted before: left muted and never journalled
        double acquiredAt = 0;      // copied into its journal entries
        Listener muteListener;
        Listener topologyListener;
    };

    QUuid id; // the successor's after a transfer
    bool protectsOutput = false;
    // The output other audio could not be kept quiet on (a standard output whose mute cannot be set, or one
    // on a bus no route profile covers), when that made a start that asked for protection unprotected.
    // Absent on every other unprotected operation: the user did not ask for protection.
    std::optional<Device> unsupportedProtectionOutput;
    TessimarCore::AudioInputTransportClass inputTransport = TessimarCore::AudioInputTransportClass::unknown;
    Phase phase = Phase::preparing;
    QString preCaptureOutputUID;
    Device::Signature preCaptureSignature;
    bool routeTransitionObserved = false; // makes the settlement conservative
    // The user took the output back, or it could not be kept muted through a route change: the
    // recording goes on unprotected.
    bool manualOverrideObserved = false;
    bool acquisitionFailureObserved = false;
    bool muteWriteAttempted = false;
    std::optional<bool> muteWriteReportedSuccess;
    std::optional<RecordingOutputClock::Instant> captureStoppedAt;
    QList<OwnedOutput> owned; // in the order they were taken
    QSet<RecordingOutputRouteKey> preexistingMutedRoutes;
    Listener defaultListener;
    std::shared_ptr<RouteChangeGate> defaultRouteGate;
    std::shared_ptr<RouteEventEvidence> routeEventEvidence;

    OwnedOutput* findOwned(const RecordingOutputRouteKey& key) {
        return const_cast<OwnedOutput*>(std::as_const(*this).findOwned(key));
    }
    const OwnedOutput* findOwned(const RecordingOutputRouteKey& key) const {
        for (const OwnedOutput& output : owned)
            if (output.routeKey == key)
                return &output;
        return nullptr;
    }
    // Replaces the output of the same route, or appends it.
    void storeOwned(OwnedOutput output) {
        if (OwnedOutput* existing = findOwned(output.routeKey))
            *existing = std::move(output);
        else
            owned.append(std::move(output));
    }
    // Routes whose journal entries follow the operation: the ones it muted itself.
    QSet<RecordingOutputRouteKey> transferableRouteKeys() const {
        QSet<RecordingOutputRouteKey> keys;
        for (const OwnedOutput& output : owned)
            if (!output.originalMuted)
                keys.insert(output.routeKey);
        return keys;
    }
};

} // namespace OrvoKeyboardHelper
