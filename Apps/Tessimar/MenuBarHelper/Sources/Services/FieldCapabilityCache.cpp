#include "FieldCapabilityCache.h"

#include "FieldCapabilityCacheWriter.h"

#include <CommonKit/DecodingError.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <utility>
#include <vector>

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

// The shared suite, or the program's own when that cannot be opened; the latter lives as long as the
// program.
std::shared_ptr<CommonSettings::UserDefaults>
resolvedStore(std::shared_ptr<CommonSettings::UserDefaults> store) {
    if (!store)
        store = OrvoKeyboard::AppConfig::sharedDefaults();
    if (!store)
        store = std::shared_ptr<CommonSettings::UserDefaults>(std::shared_ptr<void>(),
                                                              &CommonSettings::UserDefaults::standard());
    return store;
}

} // namespace

FieldCapabilityCache::WriteHold::WriteHold(std::shared_ptr<FieldCapabilityCache> cache)
    : m_cache(std::move(cache)) {
    ++m_cache->m_writeHolds;
}

FieldCapabilityCache::WriteHold::~WriteHold() {
    if (--m_cache->m_writeHolds > 0)
        return;
    if (std::exchange(m_cache->m_changedWhileHeld, false))
        m_cache->persist();
}

FieldCapabilityCache::FieldCapabilityCache(std::shared_ptr<CommonSettings::UserDefaults> store)
    : m_store(resolvedStore(std::move(store)))
    , m_writer(std::make_unique<FieldCapabilityCacheWriter>(m_store, storageKey)) {
    load();
}

FieldCapabilityCache::~FieldCapabilityCache() = default;

std::shared_ptr<FieldCapabilityCache> FieldCapabilityCache::shared() {
    static const auto cache = std::make_shared<FieldCapabilityCache>();
    return cache;
}

void FieldCapabilityCache::load() {
    const std::optional<QByteArray> data = m_store->data(storageKey);
    if (!data)
        return;
    try {
        // Least recently used first: a later element is the later use, and a later duplicate wins.
        for (auto& [key, capability] : decodeRecords(*data)) {
            if (capability.schemaVersion == 1) {
                m_records.insert(key, capability);
                markUsed(key);
            }
        }
    } catch (const CommonKit::DecodingError&) {
        CommonKit::logWarning(QStringLiteral("Cache load failed — dropping store, will re-probe"),
                              fieldCapabilityCacheLog);
        m_store->removeObject(storageKey);
        m_records.clear();
        m_lastUse.clear();
        return;
    }
    evict();
    CommonKit::logDebug(QStringLiteral("Loaded %1 capability record(s)").arg(m_records.size()),
                        fieldCapabilityCacheLog);
}

void FieldCapabilityCache::persist() {
    if (m_writeHolds > 0) {
        m_changedWhileHeld = true;
        return;
    }
    std::vector<std::pair<quint64, FieldCapabilityKey>> byUse;
    byUse.reserve(std::size_t(m_lastUse.size()));
    for (auto it = m_lastUse.cbegin(); it != m_lastUse.cend(); ++it)
        byUse.emplace_back(it.value(), it.key());
    std::sort(byUse.begin(), byUse.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    FieldCapabilityCacheWriter::Elements elements;
    elements.reserve(qsizetype(byUse.size()));
    for (const auto& [use, key] : byUse)
        elements.append({key, m_records.value(key)});
    m_writer->write(std::move(elements));
}

void FieldCapabilityCache::put(const FieldCapabilityKey& key, const FieldCapability& record) {
    m_records.insert(key, record);
    markUsed(key);
    evict();
    persist();
}

void FieldCapabilityCache::flush() {
    m_writer->waitUntilWritten();
}

void FieldCapabilityCache::markUsed(const FieldCapabilityKey& key) {
    m_lastUse.insert(key, ++m_uses);
}

void FieldCapabilityCache::evict() {
    while (m_records.size() > maximumRecords) {
        const auto oldest = std::min_element(m_lastUse.cbegin(), m_lastUse.cend());
        m_records.remove(oldest.key());
        m_lastUse.erase(oldest);
    }
}

void FieldCapabilityCache::recordPrediction(const FieldCapabilityKey& key,
                                            const FieldCapability& capability) {
    const auto existing = m_records.constFind(key);
    if (existing == m_records.cend() || existing->source == CapabilitySource::predictedOnly) {
        FieldCapability predicted = capability;
        if (existing != m_records.cend())
            predicted.accessibleInsertionDroppedAt = existing->accessibleInsertionDroppedAt;
        put(key, predicted);
    } else if (existing->classifierVersion == capability.classifierVersion) {
        // Nothing to store; the use goes out with the next change.
        markUsed(key);
    } else {
        FieldCapability kept = *existing;
        kept.schemaVersion = 1;
        kept.classifierVersion = capability.classifierVersion;
        kept.predictedAt = capability.predictedAt;
        put(key, kept);
    }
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
    put(key, record);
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
    put(key, record);
}

bool FieldCapabilityCache::dropsAccessibleInsertion(const FieldCapabilityKey& key, const QDateTime& now,
                                                    bool anyRole) const {
    // Fields of an application that could not be named are no one application's.
    if (key.bundleId.isEmpty())
        return false;
    const qint64 lifetime = std::chrono::milliseconds(droppedInsertionMarkLifetime).count();
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it) {
        if (it.key().bundleId == key.bundleId && (anyRole || it.key().elementRole == key.elementRole) &&
            it->accessibleInsertionDroppedAt && it->accessibleInsertionDroppedAt->msecsTo(now) < lifetime)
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
