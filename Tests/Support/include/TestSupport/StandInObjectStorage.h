#pragma once

#include <TestSupport/StandInBackEnd.h>

#include <QJsonObject>
#include <QMap>
#include <QUrl>

#include <functional>

namespace TestSupport {

// Temporary object storage played on a stand-in back end: presign replies whose upload address points at
// that back end (with a signature in the query, as real pre-signed addresses carry), and the PUT route
// they name, which answers 200 unless a test scripts it. Every address gets a key of its own, from 1.
class StandInObjectStorage {
public:
    // Where the PUTs arrive (outside the back end's prefix, so the route is the whole path).
    static inline const QString uploadRoute = QStringLiteral("/oss/upload");
    static inline const QByteArray signatureParameter = QByteArrayLiteral("X-Sig");

    explicit StandInObjectStorage(StandInBackEnd& storage);

    // The upload expiry (Unix seconds) each new address carries; by default an hour from now.
    void setExpiresAt(std::function<qint64()> expiresAt) { m_expiresAt = std::move(expiresAt); }
    // Headers the signature covers, sent with every address.
    void setSignedHeaders(QMap<QString, QString> headers) { m_signedHeaders = std::move(headers); }
    // Answers presign requests on `route` of `backEnd` with fresh addresses.
    void servePresign(StandInBackEnd& backEnd, const QString& route);

    // The next address as a presign reply.
    StandInReply presignReply();
    QJsonObject nextPresign();
    int issuedCount() const { return m_issued; }
    // The signature of address `key`: a secret that must never reach a log.
    static QString signature(int key) { return QStringLiteral("secret-signature-%1").arg(key); }
    // The key an upload went to (from its query), or 0.
    static int keyOf(const RecordedRequest& put);
    QList<RecordedRequest> uploads() const { return m_storage.requests(uploadRoute); }

private:
    StandInBackEnd& m_storage;
    std::function<qint64()> m_expiresAt;
    QMap<QString, QString> m_signedHeaders;
    int m_issued = 0;
};

} // namespace TestSupport
