// The JSON-backed fields of stored records (processing metadata, session diagnostics, dictation context
// with its input and browser context), dictionary package localizations and the stored column values.
#include "FuzzInput.h"

#include <CommonKit/Error.h>
#include <Shared/Models/DictionaryPackage.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/StoredValue.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Support/JsonFields.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace OrvoKeyboard;

// Whatever the record gives back is what the strict decoder gives, and it survives being written again.
template <typename T>
void checkPayload(const QString& json, const std::optional<T>& decoded) {
    std::optional<T> direct;
    try {
        direct = T::fromJson(JsonFields::parseObject(json.toUtf8()));
    } catch (const CommonKit::Error&) {
    }
    FuzzInput::check(decoded == direct, "record and decoder agree");
    if (decoded)
        FuzzInput::check(T::fromJson(JsonFields::parseObject(JsonFields::serialize(decoded->toJson()))) ==
                             *decoded,
                         "payload round trip");
}

constexpr AttributeType attributeTypes[] = {
    AttributeType::text, AttributeType::integer, AttributeType::real,    AttributeType::boolean,
    AttributeType::date, AttributeType::uuid,    AttributeType::textList};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = FuzzInput::bytes(data, size);
    const QString json = QString::fromUtf8(bytes);
    // Sealed values need the keyring's key; the FieldEncryptor target opens them.
    if (json.startsWith(FieldEncryptor::prefix))
        return 0;

    TranscriptionRecord record;
    record.processingMeta = json;
    record.alphaDebugSummary = json;
    record.sessionDiagnostics = json;
    record.context = json;
    checkPayload(json, record.decodedProcessingMeta());
    checkPayload(json, record.decodedAlphaDebugSummary());
    checkPayload(json, record.decodedSessionDiagnostics());
    checkPayload(json, record.decodedContext());

    DictionaryPackage::decodeLocalizations(json);
    // A column may hold any SQLite type whatever the schema says: text, blob, integer or real.
    qint64 integer = 0;
    double real = 0;
    std::memcpy(&integer, data, std::min(size, sizeof integer));
    std::memcpy(&real, data, std::min(size, sizeof real));
    for (const AttributeType type : attributeTypes) {
        StoredValue::toModelValue(type, QVariant(json));
        StoredValue::toModelValue(type, QVariant(QByteArray(bytes.constData(), bytes.size())));
        StoredValue::toModelValue(type, QVariant(integer));
        StoredValue::toModelValue(type, QVariant(real));
    }
    return 0;
}
