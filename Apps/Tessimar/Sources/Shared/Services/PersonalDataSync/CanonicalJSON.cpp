#include <Shared/Services/PersonalDataSync/CanonicalJSON.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>

#include <charconv>
#include <cmath>
#include <openssl/evp.h>

namespace OrvoKeyboard {

namespace {

void appendHexEscape(QByteArray& out, char16_t unit) {
    static constexpr char digits[] = "0123456789abcdef";
    const char escape[] = {'\\', 'u', '0', '0', digits[(unit >> 4) & 0xF], digits[unit & 0xF]};
    out.append(escape, sizeof escape);
}

void appendUtf8(QByteArray& out, char32_t scalar) {
    if (scalar < 0x80) {
        out.append(char(scalar));
    } else if (scalar < 0x800) {
        const char bytes[] = {char(0xC0 | (scalar >> 6)), char(0x80 | (scalar & 0x3F))};
        out.append(bytes, 2);
    } else if (scalar < 0x10000) {
        const char bytes[] = {char(0xE0 | (scalar >> 12)), char(0x80 | ((scalar >> 6) & 0x3F)),
                              char(0x80 | (scalar & 0x3F))};
        out.append(bytes, 3);
    } else {
        const char bytes[] = {char(0xF0 | (scalar >> 18)), char(0x80 | ((scalar >> 12) & 0x3F)),
                              char(0x80 | ((scalar >> 6) & 0x3F)), char(0x80 | (scalar & 0x3F))};
        out.append(bytes, 4);
    }
}

void writeString(QByteArray& out, const QString& text) {
    out.append('"');
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        switch (unit) {
        case u'"':
            out.append("\\\"", 2);
            continue;
        case u'\\':
            out.append("\\\\", 2);
            continue;
        case u'\b':
            out.append("\\b", 2);
            continue;
        case u'\t':
            out.append("\\t", 2);
            continue;
        case u'\n':
            out.append("\\n", 2);
            continue;
        case u'\f':
            out.append("\\f", 2);
            continue;
        case u'\r':
            out.append("\\r", 2);
            continue;
        default:
            break;
        }
        if (unit < 0x20) {
            appendHexEscape(out, unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, units[i + 1]));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(out, 0xFFFD); // an unpaired surrogate has no UTF-8 form
        } else {
            appendUtf8(out, unit);
        }
    }
    out.append('"');
}

void writeInteger(QByteArray& out, qint64 value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void writeDouble(QByteArray& out, double value) {
    if (std::isnan(value))
        throw CanonicalJSON::Error::nonFiniteNumber(QStringLiteral("nan"));
    if (std::isinf(value))
        throw CanonicalJSON::Error::nonFiniteNumber(value > 0 ? QStringLiteral("inf")
                                                              : QStringLiteral("-inf"));
    char buffer[64];
    const double magnitude = std::fabs(value);
    std::to_chars_result result;
    if (value == std::trunc(value) && magnitude < 1e16)
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    else if (magnitude < 1e-4 || magnitude >= 1e16)
        // Shortest digits; "1e-05", "1.5e-05", "1e+17": at least two exponent digits with a sign.
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, result.ptr - buffer);
}

void writeValue(QByteArray& out, const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::null:
        out.append("null", 4);
        return;
    case JSONValue::Kind::boolean:
        if (*value.boolean())
            out.append("true", 4);
        else
            out.append("false", 5);
        return;
    case JSONValue::Kind::integer:
        writeInteger(out, *value.integer());
        return;
    case JSONValue::Kind::floatingPoint:
        writeDouble(out, *value.floatingPoint());
        return;
    case JSONValue::Kind::string:
        writeString(out, *value.string());
        return;
    case JSONValue::Kind::array: {
        out.append('[');
        bool first = true;
        for (const JSONValue& element : *value.array()) {
            if (!first)
                out.append(", ", 2);
            first = false;
            writeValue(out, element);
        }
        out.append(']');
        return;
    }
    case JSONValue::Kind::object: {
        // The map is already in canonical key order.
        out.append('{');
        bool first = true;
        for (const auto& [key, element] : *value.object()) {
            if (!first)
                out.append(", ", 2);
            first = false;
            writeString(out, key);
            out.append(": ", 2);
            writeValue(out, element);
        }
        out.append('}');
        return;
    }
    }
}

JSONValue fromJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        JSONValue::Array array;
        for (const QJsonValue& element : value.toArray())
            array.push_back(fromJson(element));
        return array;
    }
    case QJsonValue::Object: {
        JSONValue::Object object;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert_or_assign(it.key(), fromJson(it.value()));
        return object;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

JSONValue fromVariant(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Integers are handled as signed 64-bit values.
        return value.toLongLong();
    case QMetaType::Float:
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        JSONValue::Array array;
        for (const QVariant& element : value.toList())
            array.push_back(fromVariant(element));
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        JSONValue::Object object;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert_or_assign(it.key(), fromVariant(it.value()));
        return object;
    }
    case QMetaType::QJsonValue:
        return fromJson(value.toJsonValue());
    case QMetaType::QJsonObject:
        return fromJson(value.toJsonObject());
    case QMetaType::QJsonArray:
        return fromJson(value.toJsonArray());
    case QMetaType::Nullptr:
        return {};
    default:
        break;
    }
    throw CanonicalJSON::Error::unsupportedType(QString::fromLatin1(value.metaType().name()));
}

} // namespace

QString CanonicalJSON::Error::errorDescription() const {
    switch (m_case) {
    case Case::unsupportedType:
        return QStringLiteral("CanonicalJSON: unsupported type ") + m_payload;
    case Case::nonFiniteNumber:
        return QStringLiteral("CanonicalJSON: non-finite number %1 cannot be serialized").arg(m_payload);
    }
    return {};
}

QByteArray CanonicalJSON::serialize(const JSONValue& value) {
    QByteArray out;
    out.reserve(256);
    writeValue(out, value);
    return out;
}

QByteArray CanonicalJSON::serialize(const QVariant& value) {
    return serialize(fromVariant(value));
}

QString CanonicalJSON::etag(const JSONValue& value) {
    return etagOfCanonicalText(serialize(value));
}

QString CanonicalJSON::etag(const QVariant& value) {
    return etagOfCanonicalText(serialize(value));
}

QString CanonicalJSON::etagOfCanonicalText(const QByteArray& canonical) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(canonical.constData(), size_t(canonical.size()), digest, &length, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 8).toHex());
}

} // namespace OrvoKeyboard
