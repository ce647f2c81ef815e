#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <typeinfo>

namespace CommonKit {

// Base of every component's error type. A component error is an enumeration of cases (plus any payload)
// with a user-facing description and a technical description for logs; coroutines propagate it through
// co_await like any exception.
class Error : public std::exception {
public:
    Error() = default;
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    ~Error() override = default;

    // The text a user may see.
    virtual QString errorDescription() const = 0;
    // The text for logs; the user-facing text unless a component says more.
    virtual QString technicalDescription() const { return errorDescription(); }

    // A stable identity for logs and saved records: a domain (by default the qualified type name) and a
    // code (by default 0; an enumeration of cases gives each case its ordinal).
    virtual QString errorDomain() const;
    virtual int errorCode() const { return 0; }

    const char* what() const noexcept override;

    // A type's name as written in code, namespaces included ("CommonKit::URLError").
    static QString typeName(const std::type_info& type);

private:
    mutable QByteArray m_what;
};

} // namespace CommonKit
