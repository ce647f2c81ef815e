#include <CommonAuth/EmailLoginAddress.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace CommonAuth {

QString EmailLoginAddress::normalized(const QString& address) {
    return address.trimmed();
}

bool EmailLoginAddress::containsInternalWhitespace(const QString& address) {
    const QString trimmed = normalized(address);
    return std::any_of(trimmed.begin(), trimmed.end(), [](QChar character) { return character.isSpace(); });
}

bool EmailLoginAddress::isValid(const QString& address) {
    if (containsInternalWhitespace(address))
        return false;
    const QStringList pieces = normalized(address).split(QLatin1Char('@'), Qt::KeepEmptyParts);
    if (pieces.size() != 2 || pieces[0].isEmpty())
        return false;
    const QString& domain = pieces[1];
    return domain.contains(QLatin1Char('.')) && !domain.startsWith(QLatin1Char('.')) &&
           !domain.endsWith(QLatin1Char('.'));
}

bool EmailLoginAddress::isEmailValidationFailure(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue error = document.object().value(QStringLiteral("error"));
    if (!document.isObject() || !error.isObject())
        return false;
    const QJsonObject errorObject = error.toObject();
    if (errorObject.value(QStringLiteral("code")) != QJsonValue(QStringLiteral("VALIDATION_ERROR")))
        return false;
    const QJsonValue fields =
        errorObject.value(QStringLiteral("details")).toObject().value(QStringLiteral("fields"));
    if (!errorObject.value(QStringLiteral("details")).isObject() || !fields.isArray())
        return false;
    const QJsonArray list = fields.toArray();
    if (!std::all_of(list.begin(), list.end(), [](const QJsonValue& field) { return field.isObject(); }))
        return false;
    return std::any_of(list.begin(), list.end(), [](const QJsonValue& field) {
        return field.toObject().value(QStringLiteral("field")) == QJsonValue(QStringLiteral("body.email"));
    });
}

} // namespace CommonAuth
