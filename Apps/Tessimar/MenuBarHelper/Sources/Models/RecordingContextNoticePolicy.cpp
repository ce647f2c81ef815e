#include "RecordingContextNoticePolicy.h"

#include <TessimarCore/Models/LocalizedStrings.h>

namespace OrvoKeyboardHelper {

using TessimarCore::LocalizedStrings;

using TessimarCore::AudioInputResolutionReason;
using TessimarCore::AudioInputSelectionPreferenceKind;

std::optional<RecordingContextNotice>
RecordingContextNoticePolicy::consume(const AcceptedRecordingInput& input) {
    switch (input.bluetoothOutput.kind) {
    case RecordingBluetoothOutputContext::Kind::present:
        lastKnownBluetoothOutput = BluetoothContextKey{true, input.bluetoothOutput.output};
        break;
    case RecordingBluetoothOutputContext::Kind::absent:
        lastKnownBluetoothOutput = BluetoothContextKey{false, std::nullopt};
        break;
    case RecordingBluetoothOutputContext::Kind::unknown:
        break;
    }
    const bool outputIsBluetooth = lastKnownBluetoothOutput && lastKnownBluetoothOutput->present;
    // Every recording while it lasts: other audio keeps playing in each.
    if (input.unwritableDisk) {
        const QString visible =
            LocalizedStrings::localized(*input.unwritableDisk == CommonKit::StorageFault::full
                                            ? QStringLiteral("recordingContextNotice.dataDiskFull")
                                        : *input.unwritableDisk == CommonKit::StorageFault::readOnly
                                            ? QStringLiteral("recordingContextNotice.dataDiskReadOnly")
                                            : QStringLiteral("recordingContextNotice.dataFolderDenied"));
        return RecordingContextNotice{input.operationID, visible, visible,
                                      RecordingContextNotice::Style::fallbackWarning};
    }
    if (input.unpausedOutput && !announcedUnpausedOutputs.contains(*input.unpausedOutput)) {
        announcedUnpausedOutputs.append(*input.unpausedOutput);
        const QString visible =
            LocalizedStrings::localized(QStringLiteral("recordingContextNotice.otherAudioNotPaused"));
        return RecordingContextNotice{input.operationID, visible, visible,
                                      RecordingContextNotice::Style::fallbackWarning};
    }

    BluetoothContextKey bluetoothContext;
    if (isBluetooth(input.kind) || input.reason == AudioInputResolutionReason::avoidedBluetoothSystemDefault)
        bluetoothContext = {true, outputIsBluetooth ? lastKnownBluetoothOutput->fingerprint : std::nullopt};
    else if (outputIsBluetooth)
        bluetoothContext = *lastKnownBluetoothOutput;

    const ContextKey key{input.selection, input.selectedDeviceFingerprint,
                         input.kind,      input.effectiveDeviceFingerprint,
                         input.reason,    bluetoothContext};
    const bool first = !lastContext;
    const bool changed = lastContext && *lastContext != key;
    const bool noteworthy = bluetoothContext.present ||
                            input.selection == AudioInputSelectionPreferenceKind::explicitDevice ||
                            input.reason == AudioInputResolutionReason::clamshellFallback;
    lastContext = key;

    const bool announce =
        noteworthy
            ? (first || changed)
            : (changed ||
               (first && input.reason == AudioInputResolutionReason::explicitDeviceMissingClamshellFallback));
    if (!announce)
        return std::nullopt;
    return makeNotice(input);
}

RecordingContextNotice RecordingContextNoticePolicy::makeNotice(const AcceptedRecordingInput& input) {
    using Style = RecordingContextNotice::Style;
    const auto text = [](const char* key, const QStringList& arguments = {}) {
        return LocalizedStrings::localized(QString::fromLatin1(key), arguments);
    };
    QString visible;
    Style style = Style::informational;
    switch (input.reason) {
    case AudioInputResolutionReason::avoidedBluetoothSystemDefault:
        visible = input.displayName ? text("recordingContextNotice.bluetoothAvoided %@", {*input.displayName})
                                    : text("recordingContextNotice.genericBuiltIn");
        break;
    case AudioInputResolutionReason::explicitDeviceMissing:
    case AudioInputResolutionReason::explicitDeviceMissingClamshellFallback:
        style = Style::fallbackWarning;
        if (input.displayName && input.selectedDisplayName)
            visible = text("recordingContextNotice.missingNamed %@ %@",
                           {*input.selectedDisplayName, *input.displayName});
        else if (input.displayName)
            visible = text("recordingContextNotice.missingGeneric %@", {*input.displayName});
        else
            visible = text("recordingContextNotice.missingGenericDevice");
        break;
    case AudioInputResolutionReason::clamshellFallback:
        style = Style::fallbackWarning;
        visible = input.displayName ? text("recordingContextNotice.clamshell %@", {*input.displayName})
                                    : genericText(input.kind);
        break;
    case AudioInputResolutionReason::explicitDevice:
    case AudioInputResolutionReason::systemDefaultUsable:
    case AudioInputResolutionReason::bluetoothSystemDefaultWithoutBuiltInFallback:
        if (isBluetooth(input.kind))
            visible = input.displayName
                          ? text("recordingContextNotice.bluetoothAccepted %@", {*input.displayName})
                          : text("recordingContextNotice.genericBluetooth");
        else
            visible = input.displayName ? text("recordingContextNotice.using %@", {*input.displayName})
                                        : genericText(input.kind);
        break;
    }
    return {input.operationID, visible, visible, style};
}

QString RecordingContextNoticePolicy::genericText(RecordingContextNoticeDeviceKind kind) {
    switch (kind) {
    case RecordingContextNoticeDeviceKind::builtIn:
        return LocalizedStrings::localized(QStringLiteral("recordingContextNotice.genericBuiltIn"));
    case RecordingContextNoticeDeviceKind::bluetoothClassic:
    case RecordingContextNoticeDeviceKind::bluetoothLE:
        return LocalizedStrings::localized(QStringLiteral("recordingContextNotice.genericBluetooth"));
    case RecordingContextNoticeDeviceKind::usbOrExternal:
        return LocalizedStrings::localized(QStringLiteral("recordingContextNotice.genericExternal"));
    case RecordingContextNoticeDeviceKind::unknown:
        break;
    }
    return LocalizedStrings::localized(QStringLiteral("recordingContextNotice.genericUnknown"));
}

} // namespace OrvoKeyboardHelper
