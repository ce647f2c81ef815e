#pragma once

#include <CommonKit/Error.h>
#include <Shared/Services/PersonalDataSync/JSONValue.h>

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace OrvoKeyboard {

// The one deterministic JSON text of a value, and its content etag. The personal-data service labels its
// documents by the same rule over the same text, so equal content must give equal bytes on both sides:
// keys sorted by their NFC code points, ", " and ": " as the only whitespace, integers and floating-point
// numbers kept apart ("3" against "3.0"), the shortest round-trip digits for other doubles, and only the
// quotation mark, the reverse solidus and control characters escaped. Stateless; safe from any thread.
class CanonicalJSON {
public:
    class Error final : public CommonKit::Error {
    public:
        enum class Case { unsupportedType, nonFiniteNumber };
        static Error unsupportedType(QString typeName) {
            return {Case::unsupportedType, std::move(typeName)};
        }
        // "nan", "inf" or "-inf".
        static Error nonFiniteNumber(QString numberText) {
            return {Case::nonFiniteNumber, std::move(numberText)};
        }

        Case errorCase() const { return m_case; }
        QString payload() const { return m_payload; }
        QString errorDescription() const override;
        int errorCode() const override { return static_cast<int>(m_case); }

    private:
        Error(Case errorCase, QString payload)
            : m_case(errorCase)
            , m_payload(std::move(payload)) {}
        Case m_case;
        QString m_payload;
    };

    // The canonical UTF-8 text. Throws Error for a non-finite number.
    static QByteArray serialize(const JSONValue& value);
    // The same for a general value: an invalid QVariant or null writes null; booleans, integers, floats,
    // strings, lists, maps and QJsonValue trees are written by their own kind; anything else (a date, raw
    // bytes) throws Error::unsupportedType.
    static QByteArray serialize(const QVariant& value);

    // The first 16 lower-case hexadecimal digits of the SHA-256 of the canonical text.
    static QString etag(const JSONValue& value);
    static QString etag(const QVariant& value);
    static QString etagOfCanonicalText(const QByteArray& canonical);
};

} // namespace OrvoKeyboard
