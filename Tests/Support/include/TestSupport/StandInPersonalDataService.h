#pragma once

#include <TestSupport/StandInAuthService.h>
#include <TestSupport/StandInBackEnd.h>

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace TestSupport {

// The account's personal-data service, played on a stand-in back end: "personal-data/" lists the caller's
// namespaces, "personal-data/<namespace>" reads and writes one document. Documents belong to the user of
// the bearer token (tokens from the authentication stand-in; any other is answered 401). A write honours
// If-Match (412 with the current ETag), answers 200 or 201 with the stored document, and labels it with
// the etag of its canonical data. The canonical rule is handed in, so the stand-in stores exactly what
// the service would. Tests may still script any route; scripted replies come first.
class StandInPersonalDataService {
public:
    struct Canonical {
        QByteArray text;
        QString etag;
    };
    // The canonical text and etag of a JSON value's text; nothing for text that is not JSON.
    using CanonicalRule = std::function<std::optional<Canonical>(const QByteArray& json)>;

    struct Document {
        QByteArray canonicalData;
        QString etag;
        QDateTime updatedAt;
        std::optional<QString> lastModifiedByDeviceId;
        bool deleted = false;
    };

    StandInPersonalDataService(StandInBackEnd& backEnd, const StandInAuthService& auth,
                               CanonicalRule canonical);

    std::optional<Document> document(const QString& userId, const QString& namespaceName) const;
    // Stores a document as if some device wrote it (nothing: the writer is unknown).
    void storeDocument(const QString& userId, const QString& namespaceName, const QByteArray& dataJson,
                       std::optional<QString> writerDeviceId);
    // Names another last writer than the device that wrote.
    void setLastWriter(const QString& userId, const QString& namespaceName, std::optional<QString> deviceId);
    // Deletes the namespace on the server: it is listed as deleted and its reads are answered 410.
    void deleteNamespace(const QString& userId, const QString& namespaceName);
    int writeCount() const { return m_writes; }

    // The route of one namespace and of the list, below the back end's prefix.
    static QString namespaceRoute(const QString& namespaceName);
    static QString listRoute();

private:
    void installRoutes(StandInBackEnd& backEnd, const QString& namespaceName);
    std::optional<QString> userOf(const RecordedRequest& request) const;
    StandInReply list(const RecordedRequest& request) const;
    StandInReply read(const RecordedRequest& request, const QString& namespaceName) const;
    StandInReply write(const RecordedRequest& request, const QString& namespaceName);
    static StandInReply documentReply(int status, const QString& namespaceName, const Document& document);

    const StandInAuthService& m_auth;
    CanonicalRule m_canonical;
    // user id -> namespace -> document
    QHash<QString, QHash<QString, Document>> m_documents;
    int m_writes = 0;
};

} // namespace TestSupport
