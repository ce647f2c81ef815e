#include <TestSupport/RecordedRequest.h>

#include <QJsonDocument>

namespace TestSupport {

QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QJsonObject RecordedRequest::jsonBody() const {
    return QJsonDocument::fromJson(body).object();
}

QByteArray RecordedRequest::bearerToken() const {
    const QByteArray value = header("Authorization");
    static const QByteArray prefix = QByteArrayLiteral("Bearer ");
    return value.startsWith(prefix) ? value.mid(prefix.size()) : QByteArray();
}

} // namespace TestSupport
