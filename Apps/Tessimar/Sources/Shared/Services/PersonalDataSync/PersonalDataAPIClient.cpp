#include <CommonAuth/AuthClient.h>
#include <Shared/Services/PersonalDataSync/PersonalDataAPIClient.h>
#include <Shared/Services/PersonalDataSync/PersonalDataAPIError.h>

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QTimeZone>

#include <cmath>

namespace OrvoKeyboard {

namespace {

QString trimmedOfSlashes(QString text) {
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString quotedETag(const QString& etag) {
    return QLatin1Char('"') + etag + QLatin1Char('"');
}

template <typename Decode>
auto decodeBody(Decode decode) -> decltype(decode()) {
    try {
        return decode();
    } catch (...) {
        throw PersonalDataAPIError::decodingError(std::current_exception());
    }
}

} // namespace

PersonalDataAPIClient& PersonalDataAPIClient::shared() {
    static auto* session = new QNetworkAccessManager(QCoreApplication::instance());
    static PersonalDataAPIClient client(*session, CommonAuth::AuthClient::shared());
    return client;
}

PersonalDataAPIClient::PersonalDataAPIClient(QNetworkAccessManager& session,
                                             CommonAuth::AuthClient& authClient)
    : m_session(session)
    , m_authClient(authClient) {}

std::optional<QUrl> PersonalDataAPIClient::requestURL(const QUrl& base, const QString& path) {
    QString text = trimmedOfSlashes(base.toString(QUrl::FullyEncoded)) + QStringLiteral("/personal-data");
    text += path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QCoro::Task<CommonAuth::HTTPRequest> PersonalDataAPIClient::makeRequest(QByteArray method, QString path) {
    const std::optional<QUrl> base = m_authClient.baseURL();
    if (!base)
        throw PersonalDataAPIError::notConfigured();
    const std::optional<QUrl> url = requestURL(*base, path);
    if (!url)
        throw PersonalDataAPIError::notConfigured();
    auto request = CommonAuth::HTTPRequest::make(*url, method, requestTimeout);
    QString token;
    try {
        token = co_await m_authClient.getPlatformToken();
    } catch (...) {
        // Whatever kept the token away, nothing is sent without one.
        throw PersonalDataAPIError::notAuthenticated();
    }
    request.setBearerToken(token);
    request.request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    co_return request;
}

QCoro::Task<CommonAuth::HTTPResponse> PersonalDataAPIClient::send(CommonAuth::HTTPRequest request) {
    try {
        co_return co_await m_authClient.retryingDataOnUnauthorized(std::move(request), m_session);
    } catch (...) {
        throw PersonalDataAPIError::networkError(std::current_exception());
    }
}

void PersonalDataAPIClient::checkStatus(Operation operation, const CommonAuth::HTTPResponse& response) {
    const int status = response.statusCode;
    if (status == 200 || (status == 201 && operation == Operation::put) ||
        (status == 304 && operation == Operation::get))
        return;
    if (status == 401)
        throw PersonalDataAPIError::notAuthenticated();
    if (status == 429)
        throw PersonalDataAPIError::rateLimited(parseRetryAfter(response, QDateTime::currentDateTimeUtc()));
    if (operation == Operation::get && status == 404)
        throw PersonalDataAPIError::namespaceNotFound();
    if (operation == Operation::get && status == 410)
        throw PersonalDataAPIError::namespaceTombstoned();
    if (operation == Operation::put && status == 412)
        throw PersonalDataAPIError::preconditionFailed(parseEtagHeader(response));
    if (operation == Operation::put && status == 413)
        throw PersonalDataAPIError::payloadTooLarge();
    throw PersonalDataAPIError::serverError({status, PersonalDataAPIError::bodyMessage(response.body),
                                             parseRetryAfter(response, QDateTime::currentDateTimeUtc())});
}

QCoro::Task<QList<PersonalDataListEntry>> PersonalDataAPIClient::list() {
    auto request = co_await makeRequest(QByteArrayLiteral("GET"), QStringLiteral("/"));
    const auto response = co_await send(std::move(request));
    checkStatus(Operation::list, response);
    co_return decodeBody([&] { return PersonalDataListEntry::listFromJson(response.body); });
}

QCoro::Task<std::optional<PersonalDataDocument>>
PersonalDataAPIClient::get(QString namespaceName, std::optional<QString> ifNoneMatch) {
    auto request = co_await makeRequest(QByteArrayLiteral("GET"), QLatin1Char('/') + namespaceName);
    if (ifNoneMatch)
        request.request.setRawHeader(QByteArrayLiteral("If-None-Match"), quotedETag(*ifNoneMatch).toUtf8());
    const auto response = co_await send(std::move(request));
    checkStatus(Operation::get, response);
    if (response.statusCode == 304)
        co_return std::nullopt;
    co_return decodeBody([&] { return PersonalDataDocument::fromJson(response.body); });
}

QCoro::Task<PersonalDataDocument> PersonalDataAPIClient::put(QString namespaceName, QByteArray canonicalBody,
                                                             std::optional<QString> ifMatch) {
    auto request = co_await makeRequest(QByteArrayLiteral("PUT"), QLatin1Char('/') + namespaceName);
    request.request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    if (ifMatch)
        request.request.setRawHeader(QByteArrayLiteral("If-Match"), quotedETag(*ifMatch).toUtf8());
    request.body = QByteArrayLiteral("{\"data\": ") + canonicalBody + '}';
    const auto response = co_await send(std::move(request));
    checkStatus(Operation::put, response);
    co_return decodeBody([&] { return PersonalDataDocument::fromJson(response.body); });
}

std::optional<double> PersonalDataAPIClient::parseRetryAfter(const CommonAuth::HTTPResponse& response,
                                                             const QDateTime& now) {
    const auto header = response.header(QByteArrayLiteral("Retry-After"));
    if (!header)
        return std::nullopt;
    const QString text = QString::fromLatin1(*header).trimmed();
    bool isNumber = false;
    const double seconds = text.toDouble(&isNumber);
    if (isNumber && std::isfinite(seconds))
        return std::max(seconds, 0.0);
    QDateTime date = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!date.isValid())
        return std::nullopt;
    date.setTimeZone(QTimeZone::utc());
    return std::max(double(now.msecsTo(date)) / 1000.0, 0.0);
}

std::optional<QString> PersonalDataAPIClient::parseEtagHeader(const CommonAuth::HTTPResponse& response) {
    const auto header = response.header(QByteArrayLiteral("ETag"));
    if (!header)
        return std::nullopt;
    QString etag = QString::fromUtf8(*header);
    if (etag.startsWith(QStringLiteral("W/")))
        etag.remove(0, 2);
    while (etag.startsWith(QLatin1Char('"')))
        etag.remove(0, 1);
    while (etag.endsWith(QLatin1Char('"')))
        etag.chop(1);
    return etag;
}

} // namespace OrvoKeyboard
