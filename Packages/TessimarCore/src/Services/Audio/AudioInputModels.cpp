#include <TessimarCore/Services/Audio/AudioInputDevice.h>
#include <TessimarCore/Services/Audio/AudioInputLidState.h>
#include <TessimarCore/Services/Audio/AudioInputResolutionReason.h>
#include <TessimarCore/Services/Audio/AudioInputSelectionPreferenceKind.h>
#include <TessimarCore/Services/Audio/AudioInputTransportClass.h>

#include <QDir>
#include <QFile>

#include <array>

namespace TessimarCore {
namespace {

constexpr std::array reasonNames{
    "explicitDevice",
    "systemDefaultUsable",
    "avoidedBluetoothSystemDefault",
    "bluetoothSystemDefaultWithoutBuiltInFallback",
    "explicitDeviceMissing",
    "clamshellFallback",
    "explicitDeviceMissingClamshellFallback",
};

} // namespace

const QString AudioInputDevice::systemDefaultUID = QStringLiteral("system_default");

AudioInputDevice AudioInputDevice::make(std::uint32_t id, QString name, QString uid, bool isBluetooth,
                                        bool isBuiltIn, bool hasKnownTransport,
                                        std::optional<std::uint32_t> transportType) {
    AudioInputDevice device{id,          std::move(name), std::move(uid),   transportType,
                            isBluetooth, isBuiltIn,       hasKnownTransport};
    if (transportType) {
        device.isBluetooth = *transportType == transportBluetooth || *transportType == transportBluetoothLE;
        device.isBuiltIn = *transportType == transportBuiltIn;
        device.hasKnownTransport = true;
    }
    return device;
}

const AudioInputDevice& AudioInputDevice::systemDefault() {
    static const AudioInputDevice device{
        0, QStringLiteral("System Default"), systemDefaultUID, std::nullopt, false, false, false};
    return device;
}

QString rawValue(AudioInputTransportClass transportClass) {
    switch (transportClass) {
    case AudioInputTransportClass::builtIn:
        return QStringLiteral("builtIn");
    case AudioInputTransportClass::bluetoothClassic:
        return QStringLiteral("bluetoothClassic");
    case AudioInputTransportClass::bluetoothLE:
        return QStringLiteral("bluetoothLE");
    case AudioInputTransportClass::external:
        return QStringLiteral("external");
    case AudioInputTransportClass::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

AudioInputTransportClass transportClassOf(std::optional<std::uint32_t> transportType) {
    if (!transportType || *transportType == 0)
        return AudioInputTransportClass::unknown;
    if (*transportType == transportBuiltIn)
        return AudioInputTransportClass::builtIn;
    if (*transportType == transportBluetooth)
        return AudioInputTransportClass::bluetoothClassic;
    if (*transportType == transportBluetoothLE)
        return AudioInputTransportClass::bluetoothLE;
    return AudioInputTransportClass::external;
}

QString rawValue(AudioInputResolutionReason reason) {
    return QString::fromLatin1(reasonNames[static_cast<std::size_t>(reason)]);
}

std::optional<AudioInputResolutionReason> audioInputResolutionReasonFromRawValue(const QString& rawValue) {
    for (std::size_t i = 0; i < reasonNames.size(); ++i)
        if (rawValue == QLatin1String(reasonNames[i]))
            return static_cast<AudioInputResolutionReason>(i);
    return std::nullopt;
}

QString rawValue(AudioInputSelectionPreferenceKind kind) {
    return kind == AudioInputSelectionPreferenceKind::explicitDevice ? QStringLiteral("explicitDevice")
                                                                     : QStringLiteral("systemDefault");
}

AudioInputLidState currentAudioInputLidState(const QString& procRoot) {
    const QDir lids(procRoot + QStringLiteral("/acpi/button/lid"));
    const QStringList entries = lids.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (entries.isEmpty())
        return AudioInputLidState::open; // no lid: a desktop, or the button driver is absent
    QFile state(lids.filePath(entries.first()) + QStringLiteral("/state"));
    if (!state.open(QIODevice::ReadOnly))
        return AudioInputLidState::unknown;
    const QByteArray text = state.readAll();
    if (text.contains("closed"))
        return AudioInputLidState::closed;
    if (text.contains("open"))
        return AudioInputLidState::open;
    return AudioInputLidState::unknown;
}

} // namespace TessimarCore
