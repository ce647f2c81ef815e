#pragma once

#include <CommonAuth/HTTPRequest.h>
#include <CommonAuth/HTTPResponse.h>
#include <Shared/Services/PersonalDataSync/PersonalDataDocument.h>
#include <Shared/Services/PersonalDataSync/PersonalDataListEntry.h>

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace CommonAuth {
class AuthClient;
}

namespace OrvoKeyboard {

// The HTTP client of the account's personal-data service: list the namespaces, read one document, write
// one (conditionally on the etag last seen). Every request carries the account's bearer token and goes
// through the authentication client's one refresh-and-resend on a 401; every other outcome than the
// operation's success is one PersonalDataAPIError. Holds no state between requests: no cache, no retry of
// its own, no back-off (the sync coordinator owns those). Called on the main thread; the client and the
// authentication client outlive every request.
class PersonalDataAPIClient {
public:
    static constexpr std::chrono::milliseconds requestTimeout{60'000};

    // The process-wide client over AuthClient::shared(), created on first use on the main thread.
    static PersonalDataAPIClient& shared();

    PersonalDataAPIClient(QNetworkAccessManager& session, CommonAuth::AuthClient& authClient);

    // GET <base>/personal-data/: the listed namespaces in the service's order.
    QCoro::Task<QList<PersonalDataListEntry>> list();
    // GET <base>/personal-data/<namespace>; nothing when a conditional read is answered 304.
    QCoro::Task<std::optional<PersonalDataDocument>> get(QString namespaceName,
                                                         std::optional<QString> ifNoneMatch = std::nullopt);
    // PUT {"data": <canonicalBody>}; without `ifMatch` the write is unconditional.
    QCoro::Task<PersonalDataDocument> put(QString namespaceName, QByteArray canonicalBody,
                                          std::optional<QString> ifMatch = std::nullopt);

    // "<base without outer slashes>/personal-data<path>", joined as text; nothing when no URL results.
    static std::optional<QUrl> requestURL(const QUrl& base, const QString& path);
    // Seconds from "Retry-After": a decimal number (negative counts as 0) or an HTTP date ahead of `now`
    // (a past one counts as 0); nothing when absent or unreadable.
    static std::optional<double> parseRetryAfter(const CommonAuth::HTTPResponse& response,
                                                 const QDateTime& now);
    // "ETag" without a weak prefix and without the quotes around it.
    static std::optional<QString> parseEtagHeader(const CommonAuth::HTTPResponse& response);

private:
    enum class Operation { list, get, put };

    QCoro::Task<CommonAuth::HTTPRequest> makeRequest(QByteArray method, QString path);
    QCoro::Task<CommonAuth::HTTPResponse> send(CommonAuth::HTTPRequest request);
    // Throws the error of a status that is not the operation's success.
    static void checkStatus(Operation operation, const CommonAuth::HTTPResponse& response);

    QNetworkAccessManager& m_session;
    CommonAuth::AuthClient& m_authClient;
};

} // namespace OrvoKeyboard
