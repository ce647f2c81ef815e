#include "BackgroundRefinementReadyStore.h"

#include <CommonKit/DecodingError.h>
#include <CommonKit/ReferenceDate.h>
#include <CommonKit/UuidText.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Support/JsonFields.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace OrvoKeyboardHelper {

namespace {

using namespace OrvoKeyboard::JsonFields;
using State = BackgroundRefinementReadyStore::State;
using Ready = BackgroundRefinementReadyStore::Ready;

QJsonObject encode(const Ready& ready) {
    return {
        {QStringLiteral("recordID"), CommonKit::uuidText(ready.recordID)},
        {QStringLiteral("sessionID"), CommonKit::uuidText(ready.sessionID)},
        {QStringLiteral("identity"), QJsonObject{{QStringLiteral("resultID"), ready.identity.resultID},
                                                 {QStringLiteral("accountID"), ready.identity.accountID},
                                                 {QStringLiteral("credentialGeneration"),
                                                  CommonKit::uuidText(ready.identity.credentialGeneration)}}},
        {QStringLiteral("digest"), ready.digest},
        {QStringLiteral("createdAt"), CommonKit::ReferenceDate::secondsSinceReference(ready.createdAt)}};
}

Ready decodeReady(const QJsonObject& object) {
    const QJsonObject identity = requiredObject(object, QStringLiteral("identity"));
    return {requiredUuid(object, QStringLiteral("recordID")),
            requiredUuid(object, QStringLiteral("sessionID")),
            {requiredString(identity, QStringLiteral("resultID")),
             requiredString(identity, QStringLiteral("accountID")),
             requiredUuid(identity, QStringLiteral("credentialGeneration"))},
            requiredString(object, QStringLiteral("digest")),
            CommonKit::ReferenceDate::fromSecondsSinceReference(
                requiredDouble(object, QStringLiteral("createdAt")))};
}

State decode(const QByteArray& data) {
    const QJsonObject object = parseObject(data);
    if (!object.value(QStringLiteral("ready")).isArray())
        throw CommonKit::DecodingError(QStringLiteral("missing \"ready\""));
    State state{optionalString(object, QStringLiteral("accountID")),
                optionalUuid(object, QStringLiteral("generation")),
                {}};
    for (const QJsonValue& element : object.value(QStringLiteral("ready")).toArray()) {
        if (!element.isObject())
            throw CommonKit::DecodingError(QStringLiteral("a ready entry is not an object"));
        state.ready.append(decodeReady(element.toObject()));
    }
    return state;
}

} // namespace

BackgroundRefinementReadyStore::BackgroundRefinementReadyStore(
    std::shared_ptr<CommonSettings::UserDefaults> defaults, std::function<void()> postReady,
    std::function<QDateTime()> now)
    : m_defaults(std::move(defaults))
    , m_postReady(std::move(postReady))
    , m_now(std::move(now)) {}

BackgroundRefinementReadyStore::State BackgroundRefinementReadyStore::load() const {
    const std::optional<QByteArray> data = m_defaults ? m_defaults->data(storageKey) : std::nullopt;
    if (!data)
        return {};
    try {
        return decode(*data);
    } catch (const CommonKit::DecodingError&) {
        return {};
    }
}

void BackgroundRefinementReadyStore::save(const State& state) const {
    if (!m_defaults)
        return;
    QJsonObject object;
    if (state.accountID)
        object.insert(QStringLiteral("accountID"), *state.accountID);
    if (state.generation)
        object.insert(QStringLiteral("generation"), CommonKit::uuidText(*state.generation));
    QJsonArray ready;
    for (const Ready& entry : state.ready)
        ready.append(encode(entry));
    object.insert(QStringLiteral("ready"), ready);
    m_defaults->set(QJsonDocument(object).toJson(QJsonDocument::Compact), storageKey);
}

void BackgroundRefinementReadyStore::setIdentity(const std::optional<QString>& accountID,
                                                 const std::optional<QUuid>& generation) {
    const State stored = load();
    if (stored.accountID == accountID && stored.generation == generation)
        return;
    save(State{accountID, generation, {}});
}

void BackgroundRefinementReadyStore::publish(const QUuid& recordID, const QUuid& sessionID,
                                             const TessimarCore::BackgroundRefinementIdentity& identity,
                                             const QString& text) {
    State state = load();
    if (state.accountID != identity.accountID || state.generation != identity.credentialGeneration)
        return;
    state.ready.removeIf([&](const Ready& entry) { return entry.sessionID == sessionID; });
    state.ready.append(Ready{recordID, sessionID, identity, digest(text), m_now()});
    if (state.ready.size() > capacity)
        state.ready = state.ready.mid(state.ready.size() - capacity);
    save(state);
    // Posted even when the record could not be written: nothing reads it, and the message carries nothing.
    if (m_postReady)
        m_postReady();
}

QString BackgroundRefinementReadyStore::digest(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace OrvoKeyboardHelper
