#include <CommonKit/DecodingError.h>
#include <Shared/Services/PersonalDataSync/JSONValue.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace OrvoKeyboard {

namespace {

// Below U+0300 every text is already in NFC: nothing composes without a combining mark.
bool isPlainlyComposed(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x300)
            return false;
    return true;
}

// Code point order of two UTF-16 texts (a scalar above U+FFFF comes after U+FFFD).
int compareCodePoints(const QString& a, const QString& b) {
    const auto left = a.toUcs4();
    const auto right = b.toUcs4();
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i)
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    return left.size() == right.size() ? 0 : (left.size() < right.size() ? -1 : 1);
}

JSONValue fromNlohmann(const nlohmann::json& json) {
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
    case Type::null:
        return {};
    case Type::boolean:
        return json.get<bool>();
    case Type::number_integer:
        return json.get<qint64>();
    case Type::number_unsigned: {
        const auto value = json.get<quint64>();
        if (value > quint64(std::numeric_limits<qint64>::max()))
            return double(value);
        return qint64(value);
    }
    case Type::number_float:
        return json.get<double>();
    case Type::string:
        return QString::fromStdString(json.get_ref<const std::string&>());
    case Type::array: {
        JSONValue::Array array;
        array.reserve(json.size());
        for (const auto& element : json)
            array.push_back(fromNlohmann(element));
        return array;
    }
    case Type::object: {
        JSONValue::Object object;
        for (const auto& [key, value] : json.items())
            object.insert_or_assign(QString::fromStdString(key), fromNlohmann(value));
        return object;
    }
    case Type::binary:
    case Type::discarded:
        break;
    }
    throw CommonKit::DecodingError(QStringLiteral("AnyDecodable: unrecognized JSON value"));
}

} // namespace

bool CanonicalKeyLess::operator()(const QString& a, const QString& b) const {
    if (isPlainlyComposed(a) && isPlainlyComposed(b))
        return a < b;
    return compareCodePoints(a.normalized(QString::NormalizationForm_C),
                             b.normalized(QString::NormalizationForm_C)) < 0;
}

JSONValue JSONValue::parse(const QByteArray& json) {
    const auto parsed = nlohmann::json::parse(json.cbegin(), json.cend(), nullptr, false);
    if (parsed.is_discarded())
        throw CommonKit::DecodingError(QStringLiteral("The data is not valid JSON"));
    return fromNlohmann(parsed);
}

QString JSONValue::kindName(Kind kind) {
    switch (kind) {
    case Kind::null:
        return QStringLiteral("null");
    case Kind::boolean:
        return QStringLiteral("boolean");
    case Kind::integer:
        return QStringLiteral("integer");
    case Kind::floatingPoint:
        return QStringLiteral("floating-point number");
    case Kind::string:
        return QStringLiteral("string");
    case Kind::array:
        return QStringLiteral("array");
    case Kind::object:
        return QStringLiteral("object");
    }
    return {};
}

} // namespace OrvoKeyboard
