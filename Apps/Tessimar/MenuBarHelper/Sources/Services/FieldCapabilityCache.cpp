#include "FieldCapabilityCache.h"

#include <CommonKit/DecodingError.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory fieldCapabilityCacheLog{QStringLiteral("FieldCapabilityCache")};

const QString keyMember = QStringLiteral("key");
const QString capabilityMember = QStringLiteral("capability");

// The stored elements in order; throws CommonKit::DecodingError when any of them cannot be read.
QList<std::pair<FieldCapabilityKey, FieldCapability>> decodeRecords(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw CommonKit::DecodingError(QStringLiteral("not a JSON array"));
    QList<std::pair<FieldCapabilityKey, FieldCapability>> records;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        if (!element.isObject() || !object.value(keyMember).isObject() ||
            !object.value(capabilityMember).isObject())
            throw CommonKit::DecodingError(QStringLiteral("an element without key or capability"));
        records.append({FieldCapabilityKey::fromJson(object.value(keyMember).toObject()),
                        FieldCapability::fromJson(object.value(capabilityMember).toObject())});
    }
    return records;
}

// An invalid date has no stored form: it fails the encoding.
bool encodable(const std::optional<QDateTime>& date) {
    return !date || date->isValid();
}

} // namespace

FieldCapabilityCache::FieldCapabilityCache(std::shared_ptr<CommonSettings::UserDefaults> store)
    : m_store(store ? std::move(store) : OrvoKeyboard::AppConfig::sharedDefaults()) {
    load();
}

std::shared_ptr<FieldCapabilityCache> FieldCapabilityCache::shared() {
    static const auto cache = std::make_shared<FieldCapabilityCache>();
    return cache;
}

CommonSettings::UserDefaults& FieldCapabilityCache::store() const {
    return m_store ? *m_store : CommonSettings::UserDefaults::standard();
}

void FieldCapabilityCache::load() {
    const std::optional<QByteArray> data = store().data(storageKey);
    if (!data)
        return;
    try {
        for (auto& [key, capability] : decodeRecords(*data)) {
            if (capability.schemaVersion == 1)
                m_records.insert(key, capability);
        }
    } catch (const CommonKit::DecodingError&) {
        CommonKit::logWarning(QStringLiteral("Cache load failed — dropping store, will re-probe"),
                              fieldCapabilityCacheLog);
        store().removeObject(storageKey);
        m_records.clear();
        return;
    }
    CommonKit::logDebug(QStringLiteral("Loaded %1 capability record(s)").arg(m_records.size()),
                        fieldCapabilityCacheLog);
}

void FieldCapabilityCache::persist() const {
    QJsonArray array;
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it) {
        if (!encodable(it->predictedAt) || !encodable(it->observedAt) ||
            !encodable(it->accessibleInsertionDroppedAt)) {
            CommonKit::logError(QStringLiteral("Cache persist failed — encoder error"),
                                fieldCapabilityCacheLog);
            return;
        }
        array.append(QJsonObject{{keyMember, it.key().toJson()}, {capabilityMember, it->toJson()}});
    }
    store().set(QJsonDocument(array).toJson(QJsonDocument::Compact), storageKey);
}

void FieldCapabilityCache::recordPrediction(const FieldCapabilityKey& key,
                                            const FieldCapability& capability) {
    const auto existing = m_records.constFind(key);
    if (existing == m_records.cend() || existing->source == CapabilitySource::predictedOnly) {
        FieldCapability predicted = capability;
        if (existing != m_records.cend())
            predicted.accessibleInsertionDroppedAt = existing->accessibleInsertionDroppedAt;
        m_records.insert(key, predicted);
    } else if (existing->classifierVersion == capability.classifierVersion) {
        return;
    } else {
        FieldCapability kept = *existing;
        kept.schemaVersion = 1;
        kept.classifierVersion = capability.classifierVersion;
        kept.predictedAt = capability.predictedAt;
        m_records.insert(key, kept);
    }
    persist();
}

void FieldCapabilityCache::recordObservation(const FieldCapabilityKey& key,
                                             const CapabilityObservation& observation) {
    const std::optional<FieldCapability> existing = capability(key);
    const qint64 samples = existing ? existing->observationSamples + 1 : 1;
    FieldCapability record;
    record.schemaVersion = 1;
    record.classifierVersion = existing ? existing->classifierVersion : QStringLiteral("1.0");
    record.platform = existing ? existing->platform : FieldCapability::Platform::linux;
    record.strategy = observation.strategy;
    record.confidence = samples < 3 ? CapabilityConfidence::medium : CapabilityConfidence::high;
    record.source = !existing                                             ? CapabilitySource::observed
                    : existing->source == CapabilitySource::predictedOnly ? CapabilitySource::merged
                                                                          : existing->source;
    record.reason = observation.reason;
    record.predictedAt = existing ? existing->predictedAt : std::nullopt;
    record.observedAt = observation.observedAt;
    record.observationSamples = samples;
    m_records.insert(key, record);
    persist();
}

void FieldCapabilityCache::recordDroppedAccessibleInsertion(const FieldCapabilityKey& key,
                                                            const QDateTime& at) {
    FieldCapability record;
    if (const std::optional<FieldCapability> existing = capability(key)) {
        record = *existing;
    } else {
        record.classifierVersion = QStringLiteral("1.0");
        record.source = CapabilitySource::observed;
        record.reason = QStringLiteral("accessible insertion dropped");
    }
    record.accessibleInsertionDroppedAt = at;
    m_records.insert(key, record);
    persist();
}

bool FieldCapabilityCache::dropsAccessibleInsertion(const FieldCapabilityKey& key, bool anyRole) const {
    // Fields of an application that could not be named are no one application's.
    if (key.bundleId.isEmpty())
        return false;
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it) {
        if (it.key().bundleId == key.bundleId && (anyRole || it.key().elementRole == key.elementRole) &&
            it->accessibleInsertionDroppedAt)
            return true;
    }
    return false;
}

std::optional<FieldCapability> FieldCapabilityCache::capability(const FieldCapabilityKey& key) const {
    const auto found = m_records.constFind(key);
    if (found == m_records.cend())
        return std::nullopt;
    return *found;
}

} // namespace OrvoKeyboardHelper
