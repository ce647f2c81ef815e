#include <CommonKit/DecodingError.h>
#include <CommonKit/ReferenceDate.h>
#include <Shared/Support/JsonFields.h>

#include <QJsonValue>

#include <Models/FieldCapability.h>
#include <array>
#include <utility>

namespace OrvoKeyboardHelper {

namespace {

using namespace OrvoKeyboard::JsonFields;

constexpr std::array platforms{std::pair{FieldCapability::Platform::macOS, "macOS"},
                               std::pair{FieldCapability::Platform::iOS, "iOS"},
                               std::pair{FieldCapability::Platform::linux, "linux"}};
constexpr std::array confidences{
    std::pair{CapabilityConfidence::high, "high"}, std::pair{CapabilityConfidence::medium, "medium"},
    std::pair{CapabilityConfidence::low, "low"}, std::pair{CapabilityConfidence::none, "none"}};
constexpr std::array sources{std::pair{CapabilitySource::predictedOnly, "predictedOnly"},
                             std::pair{CapabilitySource::observed, "observed"},
                             std::pair{CapabilitySource::merged, "merged"}};

template <typename Table, typename Value>
QString rawValue(const Table& table, Value value) {
    for (const auto& [candidate, raw] : table) {
        if (candidate == value)
            return QString::fromLatin1(raw);
    }
    return {};
}

template <typename Table>
auto decodeRaw(const Table& table, const QJsonObject& object, const QString& key) {
    const QString raw = requiredString(object, key);
    for (const auto& [value, candidate] : table) {
        if (raw == QLatin1String(candidate))
            return value;
    }
    throw CommonKit::DecodingError(QStringLiteral("\"%1\" has an unknown value").arg(key));
}

void putDate(QJsonObject& object, const QString& key, const std::optional<QDateTime>& date) {
    if (date)
        object.insert(key, CommonKit::ReferenceDate::secondsSinceReference(*date));
}

// A number past the dates a QDateTime holds is a record that cannot be read whole: kept as an invalid
// date, it could never be stored again.
std::optional<QDateTime> readDate(const QJsonObject& object, const QString& key) {
    const std::optional<double> seconds = optionalDouble(object, key);
    if (!seconds)
        return std::nullopt;
    const QDateTime date = CommonKit::ReferenceDate::fromSecondsSinceReference(*seconds);
    if (!date.isValid())
        throw CommonKit::DecodingError(QStringLiteral("\"%1\" is not a date").arg(key));
    return date;
}

} // namespace

QJsonObject FieldCapability::toJson() const {
    QJsonObject object{
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("classifierVersion"), classifierVersion},
        {QStringLiteral("platform"), rawValue(platforms, platform)},
        {QStringLiteral("strategy"), insertionStrategyRawValue(strategy)},
        {QStringLiteral("confidence"), rawValue(confidences, confidence)},
        {QStringLiteral("source"), rawValue(sources, source)},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("observationSamples"), observationSamples},
    };
    putDate(object, QStringLiteral("predictedAt"), predictedAt);
    putDate(object, QStringLiteral("observedAt"), observedAt);
    putDate(object, QStringLiteral("accessibleInsertionDroppedAt"), accessibleInsertionDroppedAt);
    return object;
}

FieldCapability FieldCapability::fromJson(const QJsonObject& object) {
    FieldCapability capability;
    capability.schemaVersion = requiredInt64(object, QStringLiteral("schemaVersion"));
    capability.classifierVersion = requiredString(object, QStringLiteral("classifierVersion"));
    capability.platform = decodeRaw(platforms, object, QStringLiteral("platform"));
    const std::optional<InsertionStrategy> strategy =
        insertionStrategyFromRawValue(requiredString(object, QStringLiteral("strategy")));
    if (!strategy)
        throw CommonKit::DecodingError(QStringLiteral("\"strategy\" has an unknown value"));
    capability.strategy = *strategy;
    capability.confidence = decodeRaw(confidences, object, QStringLiteral("confidence"));
    capability.source = decodeRaw(sources, object, QStringLiteral("source"));
    capability.reason = requiredString(object, QStringLiteral("reason"));
    capability.predictedAt = readDate(object, QStringLiteral("predictedAt"));
    capability.observedAt = readDate(object, QStringLiteral("observedAt"));
    capability.observationSamples = requiredInt64(object, QStringLiteral("observationSamples"));
    capability.accessibleInsertionDroppedAt =
        readDate(object, QStringLiteral("accessibleInsertionDroppedAt"));
    return capability;
}

} // namespace OrvoKeyboardHelper
