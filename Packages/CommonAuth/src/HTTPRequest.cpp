#include <CommonAuth/HTTPRequest.h>

#include <QJsonDocument>

namespace CommonAuth {

HTTPRequest HTTPRequest::make(const QUrl& url, const QByteArray& method, std::chrono::milliseconds timeout) {
    HTTPRequest made;
    made.request = QNetworkRequest(url);
    made.request.setTransferTimeout(int(timeout.count()));
    made.method = method;
    return made;
}

HTTPRequest HTTPRequest::json(const QUrl& url, const QByteArray& method, const QJsonObject& body,
                              std::chrono::milliseconds timeout) {
    HTTPRequest made = make(url, method, timeout);
    made.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    made.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return made;
}

void HTTPRequest::setBearerToken(const QString& token) {
    request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8());
}

QUrl appendingPath(const QUrl& base, const QString& path) {
    QUrl url = base;
    QString basePath = url.path();
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    url.setPath(basePath + path);
    return url;
}

} // namespace CommonAuth
