#include <CommonKit/LogKit.h>
#include <CommonKit/URLError.h>
#include <Shared/Services/PersonalDataSync/JSONValue.h>
#include <Shared/Services/PersonalDataSync/PersonalDataAPIError.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QStringDecoder>

#include <charconv>
#include <cmath>

namespace OrvoKeyboard {

namespace {

// The shortest text that reads back as the same number, with a point also for whole numbers (30.0).
QString floatText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString underlyingText(const std::exception_ptr& underlying) {
    return CommonKit::describeError(underlying);
}

const JSONValue* member(const JSONValue::Object& object, const QString& key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &found->second;
}

} // namespace

PersonalDataAPIError PersonalDataAPIError::preconditionFailed(std::optional<QString> currentEtag) {
    PersonalDataAPIError error(Case::preconditionFailed);
    error.m_currentEtag = std::move(currentEtag);
    return error;
}

PersonalDataAPIError PersonalDataAPIError::rateLimited(std::optional<double> retryAfter) {
    PersonalDataAPIError error(Case::rateLimited);
    error.m_retryAfter = retryAfter;
    return error;
}

PersonalDataAPIError PersonalDataAPIError::serverError(PersonalDataServerErrorContext context) {
    PersonalDataAPIError error(Case::serverError);
    error.m_context = std::move(context);
    return error;
}

PersonalDataAPIError PersonalDataAPIError::decodingError(std::exception_ptr underlying) {
    PersonalDataAPIError error(Case::decodingError);
    error.m_underlying = std::move(underlying);
    return error;
}

PersonalDataAPIError PersonalDataAPIError::networkError(std::exception_ptr underlying) {
    PersonalDataAPIError error(Case::networkError);
    error.m_underlying = std::move(underlying);
    return error;
}

QString PersonalDataAPIError::description() const {
    const QString prefix = QStringLiteral("PersonalDataAPI: ");
    switch (m_case) {
    case Case::preconditionFailed:
        return prefix + QStringLiteral("precondition failed (412), current etag=") +
               m_currentEtag.value_or("?");
    case Case::rateLimited:
        return prefix + QStringLiteral("rate limited, retry after ") +
               floatText(m_retryAfter.value_or(-1.0)) + QStringLiteral("s");
    case Case::serverError: {
        QString text = prefix + QString::number(m_context.statusCode) + QLatin1Char(' ') +
                       m_context.message.value_or(QString());
        if (m_context.retryAfter) {
            // A delay beyond the integers is shown at the integers' end rather than wrapped.
            const double whole = std::trunc(*m_context.retryAfter);
            const qint64 seconds = whole >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(whole);
            text += QStringLiteral(", retry-after=%1s").arg(seconds);
        }
        return text;
    }
    case Case::decodingError:
        return prefix + QStringLiteral("decode failed \u2014 ") + underlyingText(m_underlying);
    case Case::networkError:
        return prefix + QStringLiteral("network \u2014 ") + underlyingText(m_underlying);
    case Case::notConfigured:
        return prefix + QStringLiteral("AuthClient base URL not configured");
    case Case::notAuthenticated:
        return prefix + QStringLiteral("not authenticated");
    case Case::namespaceNotFound:
        return prefix + QStringLiteral("namespace not found (404)");
    case Case::namespaceTombstoned:
        return prefix + QStringLiteral("namespace tombstoned (410)");
    case Case::payloadTooLarge:
        return prefix + QStringLiteral("payload too large (413)");
    }
    return prefix;
}

QString PersonalDataAPIError::userFacingMessageKey() const {
    switch (m_case) {
    case Case::rateLimited:
        return QStringLiteral("sync.error.rateLimited");
    case Case::networkError:
        try {
            if (m_underlying)
                std::rethrow_exception(m_underlying);
        } catch (const CommonKit::URLError& error) {
            if (error.isTimedOut())
                return QStringLiteral("sync.error.timeout");
            if (error.isNotConnected())
                return QStringLiteral("sync.error.offline");
        } catch (...) {
        }
        return QStringLiteral("sync.error.network");
    case Case::notAuthenticated:
        return QStringLiteral("sync.error.notAuthenticated");
    case Case::payloadTooLarge:
        return QStringLiteral("sync.error.payloadTooLarge");
    case Case::preconditionFailed:
    case Case::serverError:
    case Case::decodingError:
    case Case::notConfigured:
    case Case::namespaceNotFound:
    case Case::namespaceTombstoned:
        break;
    }
    return QStringLiteral("sync.error.serviceUnavailable");
}

QString PersonalDataAPIError::userFacingMessage() const {
    return TessimarCore::LocalizedStrings::localized(userFacingMessageKey());
}

std::optional<QString> PersonalDataAPIError::bodyMessage(const QByteArray& body) {
    if (body.isEmpty())
        return QString();
    const auto wholeText = [&]() -> std::optional<QString> {
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder.decode(body);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    };
    JSONValue parsed;
    try {
        parsed = JSONValue::parse(body);
    } catch (const std::exception&) {
        return wholeText();
    }
    const JSONValue::Object* object = parsed.object();
    if (!object)
        return wholeText();
    if (const JSONValue* error = member(*object, QStringLiteral("error")); error && error->object())
        if (const JSONValue* message = member(*error->object(), QStringLiteral("message"));
            message && message->string())
            return *message->string();
    if (const JSONValue* message = member(*object, QStringLiteral("message")); message && message->string())
        return *message->string();
    return wholeText();
}

} // namespace OrvoKeyboard
