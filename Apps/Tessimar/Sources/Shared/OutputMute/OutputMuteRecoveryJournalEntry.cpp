#include "OutputMuteRecoveryJournalEntry.h"

#include <CommonKit/UuidText.h>

#include <QDateTime>
#include <QJsonValue>
#include <QVariant>

#include <array>
#include <cmath>
#include <limits>

namespace OrvoKeyboardHelper {

using Entry = OutputMuteRecoveryJournalEntry;

namespace {

constexpr std::array<std::pair<Entry::Phase, const char*>, 7> phaseNames{{
    {Entry::Phase::prepared, "prepared"},
    {Entry::Phase::mutationStarted, "mutationStarted"},
    {Entry::Phase::owned, "owned"},
    {Entry::Phase::recoveryRequired, "recoveryRequired"},
    {Entry::Phase::restoredAwaitingDeparture, "restoredAwaitingDeparture"},
    {Entry::Phase::restoredAwaitingReactivation, "restoredAwaitingReactivation"},
    {Entry::Phase::restoring, "restoring"},
}};

QString profileText(const std::optional<RecordingOutputRouteProfile>& profile) {
    return profile ? routeProfileName(*profile) : QString();
}

// A JSON integer within the signed 64-bit range; an integral double is an integer written with a fraction
// or an exponent.
std::optional<qint64> integerValue(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // 2^63 is exactly representable; every double below it and at or above -2^63 converts exactly.
    if (std::trunc(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(number);
}

} // namespace

bool Entry::isValid() const {
    return !outputUID.isEmpty() && !outputUID.contains(QChar(0)) && retryCount >= 0 &&
           std::isfinite(acquiredAt);
}

bool Entry::sameIdentity(const Entry& other) const {
    return routeProfile == other.routeProfile && outputUID.normalized(QString::NormalizationForm_C) ==
                                                     other.outputUID.normalized(QString::NormalizationForm_C);
}

bool Entry::precedes(const Entry& a, const Entry& b) {
    if (const int byUID = a.outputUID.compare(b.outputUID); byUID != 0)
        return byUID < 0;
    if (const int byProfile = profileText(a.routeProfile).compare(profileText(b.routeProfile));
        byProfile != 0)
        return byProfile < 0;
    return CommonKit::uuidText(a.operationID) < CommonKit::uuidText(b.operationID);
}

QJsonObject Entry::toJson() const {
    QJsonObject object{
        {QStringLiteral("acquiredAt"), acquiredAt},
        {QStringLiteral("operationID"), CommonKit::uuidText(operationID)},
        {QStringLiteral("originalMuted"), originalMuted},
        {QStringLiteral("outputUID"), outputUID},
        {QStringLiteral("phase"), toString(phase)},
        {QStringLiteral("retryCount"), retryCount},
    };
    if (routeProfile)
        object.insert(QStringLiteral("routeProfile"), routeProfileName(*routeProfile));
    return object;
}

std::optional<Entry> Entry::fromJson(const QJsonObject& object) {
    const QJsonValue operation = object.value(QStringLiteral("operationID"));
    const QJsonValue uid = object.value(QStringLiteral("outputUID"));
    const QJsonValue muted = object.value(QStringLiteral("originalMuted"));
    const QJsonValue phaseValue = object.value(QStringLiteral("phase"));
    const QJsonValue acquired = object.value(QStringLiteral("acquiredAt"));
    const QJsonValue profileValue = object.value(QStringLiteral("routeProfile"));
    if (!operation.isString() || !uid.isString() || !muted.isBool() || !phaseValue.isString() ||
        !acquired.isDouble())
        return std::nullopt;
    const QString operationText = operation.toString();
    const QUuid operationID = QUuid::fromString(operationText);
    const std::optional<Phase> phase = phaseFromString(phaseValue.toString());
    const std::optional<qint64> retries = integerValue(object.value(QStringLiteral("retryCount")));
    if (operationText.size() != 36 ||
        (operationID.isNull() && operationText != CommonKit::uuidText(QUuid())) || !phase || !retries)
        return std::nullopt;
    Entry entry{operationID, uid.toString(),      std::nullopt, muted.toBool(),
                *phase,      acquired.toDouble(), *retries};
    if (!profileValue.isUndefined() && !profileValue.isNull()) {
        if (!profileValue.isString())
            return std::nullopt;
        entry.routeProfile = routeProfileFromName(profileValue.toString());
        if (!entry.routeProfile)
            return std::nullopt;
    }
    return entry;
}

QString Entry::toString(Phase phase) {
    for (const auto& [value, name] : phaseNames)
        if (value == phase)
            return QString::fromLatin1(name);
    return {};
}

std::optional<Entry::Phase> Entry::phaseFromString(const QString& text) {
    for (const auto& [value, name] : phaseNames)
        if (text == QLatin1String(name))
            return value;
    return std::nullopt;
}

double Entry::now() {
    return double(QDateTime::currentMSecsSinceEpoch());
}

} // namespace OrvoKeyboardHelper
