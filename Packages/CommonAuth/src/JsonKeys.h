#pragma once

#include <QJsonObject>
#include <QString>

namespace CommonAuth::JsonKeys {

// "request_id" -> "requestId": each letter after an underscore in upper case, the underscores dropped.
inline QString camelCase(const QString& key) {
    QString converted;
    bool upper = false;
    for (const QChar c : key) {
        if (c == QLatin1Char('_') && !converted.isEmpty()) {
            upper = true;
            continue;
        }
        converted.append(upper ? c.toUpper() : c);
        upper = false;
    }
    return converted;
}

// The object's own keys converted; nested objects are left as they are.
inline QJsonObject camelCaseKeys(const QJsonObject& object) {
    QJsonObject converted;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        converted.insert(camelCase(it.key()), it.value());
    return converted;
}

} // namespace CommonAuth::JsonKeys
