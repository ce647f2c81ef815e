#pragma once

#include <CommonKit/Error.h>
#include <Shared/Services/PersonalDataSync/PersonalDataServerErrorContext.h>

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace OrvoKeyboard {

// Every failure of the personal-data client. The technical text begins "PersonalDataAPI: "; the text for
// the user is a "sync.error." localisation key chosen by the case (and, for network failures, by the
// transport's code).
class PersonalDataAPIError final : public CommonKit::Error {
public:
    enum class Case {
        preconditionFailed, // currentEtag()
        rateLimited,        // retryAfter()
        serverError,        // context()
        decodingError,      // underlying()
        networkError,       // underlying()
        notConfigured,
        notAuthenticated,
        namespaceNotFound,
        namespaceTombstoned,
        payloadTooLarge,
    };

    static PersonalDataAPIError preconditionFailed(std::optional<QString> currentEtag);
    static PersonalDataAPIError rateLimited(std::optional<double> retryAfter);
    static PersonalDataAPIError serverError(PersonalDataServerErrorContext context);
    static PersonalDataAPIError decodingError(std::exception_ptr underlying);
    static PersonalDataAPIError networkError(std::exception_ptr underlying);
    static PersonalDataAPIError notConfigured() { return PersonalDataAPIError(Case::notConfigured); }
    static PersonalDataAPIError notAuthenticated() { return PersonalDataAPIError(Case::notAuthenticated); }
    static PersonalDataAPIError namespaceNotFound() { return PersonalDataAPIError(Case::namespaceNotFound); }
    static PersonalDataAPIError namespaceTombstoned() {
        return PersonalDataAPIError(Case::namespaceTombstoned);
    }
    static PersonalDataAPIError payloadTooLarge() { return PersonalDataAPIError(Case::payloadTooLarge); }

    Case errorCase() const { return m_case; }
    const std::optional<QString>& currentEtag() const { return m_currentEtag; }
    const std::optional<double>& retryAfter() const { return m_retryAfter; }
    const PersonalDataServerErrorContext& context() const { return m_context; }
    const std::exception_ptr& underlying() const { return m_underlying; }

    // The log text ("PersonalDataAPI: ...").
    QString description() const;
    // The localisation key of the text for the user.
    QString userFacingMessageKey() const;
    // That key's text in the current locale.
    QString userFacingMessage() const;

    QString errorDescription() const override { return userFacingMessage(); }
    QString technicalDescription() const override { return description(); }
    int errorCode() const override { return static_cast<int>(m_case); }

    // The message of an error body: the envelope's "error"."message", a top-level "message", else the
    // whole body as UTF-8 text (nothing when it is not UTF-8); empty for an empty body.
    static std::optional<QString> bodyMessage(const QByteArray& body);

private:
    explicit PersonalDataAPIError(Case errorCase)
        : m_case(errorCase) {}

    Case m_case;
    std::optional<QString> m_currentEtag;
    std::optional<double> m_retryAfter;
    PersonalDataServerErrorContext m_context;
    std::exception_ptr m_underlying;
};

} // namespace OrvoKeyboard
