#include <Shared/Services/PersonalDataSync/PersonalDataListEntry.h>
#include <Shared/Services/PersonalDataSync/PersonalDataRecordReader.h>

namespace OrvoKeyboard {

QList<PersonalDataListEntry> PersonalDataListEntry::listFromJson(const QByteArray& body) {
    const JSONValue root = JSONValue::parse(body);
    const JSONValue::Array* items = PersonalDataRecordReader(root).required(QStringLiteral("items")).array();
    if (!items)
        throw CommonKit::DecodingError(QStringLiteral("Expected an array for the key \"items\""));
    QList<PersonalDataListEntry> entries;
    for (const JSONValue& item : *items) {
        const PersonalDataRecordReader reader(item);
        entries.append({reader.requiredString(QStringLiteral("namespace")),
                        reader.optionalString(QStringLiteral("etag")),
                        reader.optionalDate(QStringLiteral("updated_at")),
                        reader.optionalString(QStringLiteral("last_modified_by_device_id")),
                        reader.requiredBool(QStringLiteral("deleted"))});
    }
    return entries;
}

} // namespace OrvoKeyboard
