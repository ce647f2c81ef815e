#include <TestSupport/StandInObjectStorage.h>

#include <QDateTime>
#include <QUrlQuery>

namespace TestSupport {

StandInObjectStorage::StandInObjectStorage(StandInBackEnd& storage)
    : m_storage(storage)
    , m_expiresAt([] { return QDateTime::currentSecsSinceEpoch() + 3600; }) {
    m_storage.setHandler("PUT", uploadRoute, [](const RecordedRequest&) { return StandInReply::empty(200); });
}

void StandInObjectStorage::servePresign(StandInBackEnd& backEnd, const QString& route) {
    backEnd.setHandler("POST", route, [this](const RecordedRequest&) { return presignReply(); });
}

QJsonObject StandInObjectStorage::nextPresign() {
    const int key = ++m_issued;
    QUrl upload = m_storage.baseUrl();
    upload.setPath(uploadRoute);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), QString::number(key));
    query.addQueryItem(QString::fromLatin1(signatureParameter), signature(key));
    upload.setQuery(query);
    QUrl download = m_storage.baseUrl();
    download.setPath(QStringLiteral("/oss/object/%1").arg(key));
    const qint64 expiresAt = m_expiresAt();
    QJsonObject uploadInfo{{QStringLiteral("url"), upload.toString(QUrl::FullyEncoded)},
                           {QStringLiteral("method"), QStringLiteral("PUT")},
                           {QStringLiteral("expires_at"), expiresAt}};
    if (!m_signedHeaders.isEmpty()) {
        QJsonObject headers;
        for (auto it = m_signedHeaders.cbegin(); it != m_signedHeaders.cend(); ++it)
            headers.insert(it.key(), it.value());
        uploadInfo.insert(QStringLiteral("headers"), headers);
    }
    return {{QStringLiteral("object_key"), QStringLiteral("uploads/%1.ogg").arg(key)},
            {QStringLiteral("upload"), uploadInfo},
            {QStringLiteral("download"),
             QJsonObject{{QStringLiteral("url"), download.toString(QUrl::FullyEncoded)},
                         {QStringLiteral("expires_at"), expiresAt}}}};
}

StandInReply StandInObjectStorage::presignReply() {
    return StandInReply::json(200, nextPresign());
}

int StandInObjectStorage::keyOf(const RecordedRequest& put) {
    return put.query.queryItemValue(QStringLiteral("key")).toInt();
}

} // namespace TestSupport
