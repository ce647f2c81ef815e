#include <Shared/Services/PersonalDataSync/PersonalDataDocument.h>
#include <Shared/Services/PersonalDataSync/PersonalDataRecordReader.h>

namespace OrvoKeyboard {

PersonalDataDocument PersonalDataDocument::fromJson(const QByteArray& body) {
    const JSONValue root = JSONValue::parse(body);
    const PersonalDataRecordReader reader(root);
    return {reader.requiredString(QStringLiteral("namespace")), reader.requiredString(QStringLiteral("etag")),
            reader.requiredDate(QStringLiteral("updated_at")),
            reader.optionalString(QStringLiteral("last_modified_by_device_id")),
            reader.required(QStringLiteral("data"))};
}

} // namespace OrvoKeyboard
