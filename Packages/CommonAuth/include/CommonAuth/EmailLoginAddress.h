#pragma once

#include <QByteArray>
#include <QString>

namespace CommonAuth {

// The syntax rules of a sign-in e-mail address, and reading the service's e-mail validation failure.
class EmailLoginAddress {
public:
    // Leading and trailing whitespace and line breaks removed.
    static QString normalized(const QString& address);
    // After trimming: no whitespace, exactly one "@", a non-empty local part, and a domain that contains
    // a "." but neither begins nor ends with one. Nothing else is checked.
    static bool isValid(const QString& address);
    static bool containsInternalWhitespace(const QString& address);
    // The body is a "VALIDATION_ERROR" envelope whose "fields" name "body.email".
    static bool isEmailValidationFailure(const QByteArray& body);
};

} // namespace CommonAuth
