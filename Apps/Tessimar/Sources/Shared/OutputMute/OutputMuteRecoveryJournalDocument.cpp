#include "OutputMuteRecoveryJournalDocument.h"

#include "OutputMuteRecoveryJournalError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <algorithm>

namespace OrvoKeyboardHelper::OutputMuteRecoveryJournalDocument {

using Entry = OutputMuteRecoveryJournalEntry;
using Error = OutputMuteRecoveryJournalError;

namespace {

bool hasDuplicate(const QList<Entry>& entries, bool byUIDAlone) {
    for (qsizetype i = 0; i < entries.size(); ++i)
        for (qsizetype j = i + 1; j < entries.size(); ++j) {
            Entry other = entries[j];
            if (byUIDAlone)
                other.routeProfile = entries[i].routeProfile;
            if (entries[i].sameIdentity(other))
                return true;
        }
    return false;
}

} // namespace

std::optional<QList<Entry>> read(const QByteArray& bytes) {
    if (bytes.size() > maximumBytes)
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("schemaVersion"));
    const QJsonValue list = root.value(QStringLiteral("entries"));
    if (!version.isDouble() || version.toVariant().typeId() != QMetaType::LongLong || !list.isArray())
        return std::nullopt;
    const qint64 schema = version.toVariant().toLongLong();
    const QJsonArray array = list.toArray();
    if (schema < 1 || schema > 3 || array.size() > maximumEntries)
        return std::nullopt;
    QList<Entry> entries;
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            return std::nullopt;
        const std::optional<Entry> entry = Entry::fromJson(value.toObject());
        if (!entry || !entry->isValid() || entry->routeProfile.has_value() != (schema != 1))
            return std::nullopt;
        entries.append(*entry);
    }
    if (hasDuplicate(entries, schema == 1))
        return std::nullopt;
    if (schema == 2)
        for (Entry& entry : entries)
            if (entry.routeProfile != RecordingOutputRouteProfile::standard &&
                entry.phase != Entry::Phase::prepared)
                entry.phase = Entry::Phase::recoveryRequired;
    std::sort(entries.begin(), entries.end(), Entry::precedes);
    return entries;
}

QList<Entry> normalized(const QList<Entry>& entries) {
    QList<Entry> survivors;
    for (const Entry& entry : entries) {
        if (!entry.isValid())
            throw Error(Error::Code::invalidEntry);
        const auto same = std::find_if(survivors.begin(), survivors.end(),
                                       [&](const Entry& kept) { return kept.sameIdentity(entry); });
        if (same != survivors.end())
            *same = entry;
        else
            survivors.append(entry);
    }
    std::sort(survivors.begin(), survivors.end(), Entry::precedes);
    return survivors;
}

QByteArray encodeForWriting(const QList<Entry>& entries) {
    if (std::any_of(entries.begin(), entries.end(), [](const Entry& entry) { return !entry.routeProfile; }))
        throw Error(Error::Code::protectedCaptureBlocked);
    const QList<Entry> survivors = normalized(entries);
    if (survivors.size() > maximumEntries)
        throw Error(Error::Code::entryLimitExceeded, survivors.size());
    QJsonArray array;
    for (const Entry& entry : survivors)
        array.append(entry.toJson());
    const QJsonObject root{{QStringLiteral("entries"), array},
                           {QStringLiteral("schemaVersion"), currentSchemaVersion}};
    QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    if (bytes.size() > maximumBytes)
        throw Error(Error::Code::documentTooLarge, bytes.size());
    return bytes;
}

} // namespace OrvoKeyboardHelper::OutputMuteRecoveryJournalDocument
