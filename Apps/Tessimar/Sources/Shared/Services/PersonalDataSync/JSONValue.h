#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <map>
#include <variant>
#include <vector>

namespace OrvoKeyboard {

// Orders object keys as the canonical JSON text does: by the code points of each key's canonical
// composition (NFC). Keys that differ only in composition compare equal, so an object never holds two.
struct CanonicalKeyLess {
    bool operator()(const QString& a, const QString& b) const;
};

// A JSON value tree that keeps integers and floating-point numbers apart (QJsonValue does not): the
// personal-data documents' "data" and the canonical JSON writer's input. A plain value; arrays and objects
// hold plain values.
class JSONValue {
public:
    enum class Kind { null, boolean, integer, floatingPoint, string, array, object };
    using Array = std::vector<JSONValue>;
    using Object = std::map<QString, JSONValue, CanonicalKeyLess>;

    JSONValue() = default;
    JSONValue(std::nullptr_t) {}
    JSONValue(bool value)
        : m_value(value) {}
    JSONValue(int value)
        : m_value(qint64(value)) {}
    JSONValue(qint64 value)
        : m_value(value) {}
    JSONValue(double value)
        : m_value(value) {}
    JSONValue(QString value)
        : m_value(std::move(value)) {}
    JSONValue(const char* utf8)
        : m_value(QString::fromUtf8(utf8)) {}
    JSONValue(Array value)
        : m_value(std::move(value)) {}
    JSONValue(Object value)
        : m_value(std::move(value)) {}

    // Reads UTF-8 JSON text. A number that fits a signed 64-bit integer stays an integer; one with a
    // fraction, an exponent or beyond that range is floating-point. Throws CommonKit::DecodingError.
    static JSONValue parse(const QByteArray& json);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::null; }
    // The kind's name, for messages ("object", "array", ...).
    static QString kindName(Kind kind);

    // Each accessor returns nothing (a null pointer) when the value is of another kind.
    const bool* boolean() const { return std::get_if<bool>(&m_value); }
    const qint64* integer() const { return std::get_if<qint64>(&m_value); }
    const double* floatingPoint() const { return std::get_if<double>(&m_value); }
    const QString* string() const { return std::get_if<QString>(&m_value); }
    const Array* array() const { return std::get_if<Array>(&m_value); }
    const Object* object() const { return std::get_if<Object>(&m_value); }

    friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.m_value == b.m_value; }

private:
    std::variant<std::nullptr_t, bool, qint64, double, QString, Array, Object> m_value;
};

} // namespace OrvoKeyboard
