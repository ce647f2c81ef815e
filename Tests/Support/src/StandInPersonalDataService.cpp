#include <TestSupport/StandInPersonalDataService.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace TestSupport {

namespace {

const QString namespaceNames[] = {QStringLiteral("dictionary"), QStringLiteral("settings")};

QString isoText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QByteArray unquoted(QByteArray value) {
    value = value.trimmed();
    if (value.startsWith("W/"))
        value.remove(0, 2);
    while (value.startsWith('"'))
        value.remove(0, 1);
    while (value.endsWith('"'))
        value.chop(1);
    return value;
}

} // namespace

StandInPersonalDataService::StandInPersonalDataService(StandInBackEnd& backEnd,
                                                       const StandInAuthService& auth,
                                                       CanonicalRule canonical)
    : m_auth(auth)
    , m_canonical(std::move(canonical)) {
    backEnd.setHandler("GET", listRoute(), [this](const RecordedRequest& request) { return list(request); });
    for (const QString& name : namespaceNames)
        installRoutes(backEnd, name);
}

QString StandInPersonalDataService::namespaceRoute(const QString& namespaceName) {
    return QStringLiteral("personal-data/") + namespaceName;
}

QString StandInPersonalDataService::listRoute() {
    return QStringLiteral("personal-data/");
}

void StandInPersonalDataService::installRoutes(StandInBackEnd& backEnd, const QString& namespaceName) {
    backEnd.setHandler(
        "GET", namespaceRoute(namespaceName),
        [this, namespaceName](const RecordedRequest& request) { return read(request, namespaceName); });
    backEnd.setHandler(
        "PUT", namespaceRoute(namespaceName),
        [this, namespaceName](const RecordedRequest& request) { return write(request, namespaceName); });
}

std::optional<StandInPersonalDataService::Document>
StandInPersonalDataService::document(const QString& userId, const QString& namespaceName) const {
    const auto user = m_documents.constFind(userId);
    if (user == m_documents.cend() || !user->contains(namespaceName))
        return std::nullopt;
    return user->value(namespaceName);
}

void StandInPersonalDataService::storeDocument(const QString& userId, const QString& namespaceName,
                                               const QByteArray& dataJson,
                                               std::optional<QString> writerDeviceId) {
    const auto canonical = m_canonical(dataJson);
    Q_ASSERT(canonical);
    m_documents[userId][namespaceName] = {canonical->text, canonical->etag, QDateTime::currentDateTimeUtc(),
                                          std::move(writerDeviceId), false};
}

void StandInPersonalDataService::setLastWriter(const QString& userId, const QString& namespaceName,
                                               std::optional<QString> deviceId) {
    m_documents[userId][namespaceName].lastModifiedByDeviceId = std::move(deviceId);
}

void StandInPersonalDataService::deleteNamespace(const QString& userId, const QString& namespaceName) {
    Document& stored = m_documents[userId][namespaceName];
    stored = {QByteArrayLiteral("null"), QString(), QDateTime::currentDateTimeUtc(), std::nullopt, true};
}

std::optional<QString> StandInPersonalDataService::userOf(const RecordedRequest& request) const {
    const QString token = QString::fromLatin1(request.bearerToken());
    if (token.isEmpty() || !m_auth.isAccessTokenValid(token))
        return std::nullopt;
    return StandInAuthService::claimsOf(token).value(QStringLiteral("sub")).toString();
}

StandInReply StandInPersonalDataService::list(const RecordedRequest& request) const {
    const auto user = userOf(request);
    if (!user)
        return StandInReply::serviceError(401, QStringLiteral("unauthorized"),
                                          QStringLiteral("Not signed in"));
    QJsonArray items;
    const auto documents = m_documents.value(*user);
    for (const QString& name : namespaceNames) {
        if (!documents.contains(name))
            continue;
        const Document& stored = documents[name];
        QJsonObject item{{QStringLiteral("namespace"), name},
                         {QStringLiteral("etag"), stored.deleted ? QJsonValue() : QJsonValue(stored.etag)},
                         {QStringLiteral("updated_at"), isoText(stored.updatedAt)},
                         {QStringLiteral("deleted"), stored.deleted}};
        if (stored.lastModifiedByDeviceId)
            item.insert(QStringLiteral("last_modified_by_device_id"), *stored.lastModifiedByDeviceId);
        items.append(item);
    }
    return StandInReply::json(200, QJsonObject{{QStringLiteral("items"), items}});
}

StandInReply StandInPersonalDataService::documentReply(int status, const QString& namespaceName,
                                                       const Document& document) {
    // Written by hand so that "data" keeps the canonical text exactly (integers stay integers).
    QJsonObject head{{QStringLiteral("namespace"), namespaceName},
                     {QStringLiteral("etag"), document.etag},
                     {QStringLiteral("updated_at"), isoText(document.updatedAt)}};
    if (document.lastModifiedByDeviceId)
        head.insert(QStringLiteral("last_modified_by_device_id"), *document.lastModifiedByDeviceId);
    QByteArray body = QJsonDocument(head).toJson(QJsonDocument::Compact);
    body.chop(1);
    body += QByteArrayLiteral(",\"data\":") + document.canonicalData + '}';
    return StandInReply::bytes(status, body, QByteArrayLiteral("application/json"))
        .withHeader(QByteArrayLiteral("ETag"), '"' + document.etag.toUtf8() + '"');
}

StandInReply StandInPersonalDataService::read(const RecordedRequest& request,
                                              const QString& namespaceName) const {
    const auto user = userOf(request);
    if (!user)
        return StandInReply::serviceError(401, QStringLiteral("unauthorized"),
                                          QStringLiteral("Not signed in"));
    const auto stored = document(*user, namespaceName);
    if (!stored)
        return StandInReply::serviceError(404, QStringLiteral("not_found"),
                                          QStringLiteral("No such namespace"));
    if (stored->deleted)
        return StandInReply::serviceError(410, QStringLiteral("gone"), QStringLiteral("Namespace deleted"));
    if (request.hasHeader("If-None-Match") &&
        unquoted(request.header("If-None-Match")) == stored->etag.toUtf8())
        return StandInReply::empty(304);
    return documentReply(200, namespaceName, *stored);
}

StandInReply StandInPersonalDataService::write(const RecordedRequest& request, const QString& namespaceName) {
    const auto user = userOf(request);
    if (!user)
        return StandInReply::serviceError(401, QStringLiteral("unauthorized"),
                                          QStringLiteral("Not signed in"));
    const auto stored = document(*user, namespaceName);
    const bool exists = stored && !stored->deleted;
    if (request.hasHeader("If-Match")) {
        if (!exists || unquoted(request.header("If-Match")) != stored->etag.toUtf8()) {
            auto reply = StandInReply::serviceError(412, QStringLiteral("precondition_failed"),
                                                    QStringLiteral("The document changed"));
            return exists ? reply.withHeader(QByteArrayLiteral("ETag"), '"' + stored->etag.toUtf8() + '"')
                          : reply;
        }
    }
    // The body is {"data": <value>}: the value is what lies between the member's colon and the last brace.
    const QByteArray body = request.body.trimmed();
    const qsizetype colon = body.indexOf(':');
    if (!body.startsWith("{\"data\"") || colon < 0 || !body.endsWith('}'))
        return StandInReply::serviceError(400, QStringLiteral("bad_request"),
                                          QStringLiteral("Expected {\"data\": ...}"));
    const auto canonical = m_canonical(body.mid(colon + 1, body.size() - colon - 2));
    if (!canonical)
        return StandInReply::serviceError(400, QStringLiteral("bad_request"),
                                          QStringLiteral("Malformed data"));
    const QString writer = StandInAuthService::claimsOf(QString::fromLatin1(request.bearerToken()))
                               .value(QStringLiteral("device_id"))
                               .toString();
    Document written{canonical->text, canonical->etag, QDateTime::currentDateTimeUtc(),
                     writer.isEmpty() ? std::nullopt : std::optional(writer), false};
    m_documents[*user][namespaceName] = written;
    ++m_writes;
    return documentReply(exists ? 200 : 201, namespaceName, written);
}

} // namespace TestSupport
