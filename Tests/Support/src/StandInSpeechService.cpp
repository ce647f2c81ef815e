#include <TestSupport/StandInSpeechService.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QWebSocket>

#include <stdexcept>

namespace TestSupport {

QJsonObject StandInSpeechService::Frame::json() const {
    if (binary)
        return {};
    return QJsonDocument::fromJson(payload).object();
}

QString StandInSpeechService::Frame::type() const {
    return json().value(QStringLiteral("type")).toString();
}

StandInSpeechService::Action::Action(Kind kind, QByteArray payload, int closeCode, QString closeReason)
    : m_kind(kind)
    , m_payload(std::move(payload))
    , m_closeCode(closeCode)
    , m_closeReason(std::move(closeReason)) {}

StandInSpeechService::Action StandInSpeechService::Action::send(const QJsonObject& message) {
    return Action(Kind::sendText, QJsonDocument(message).toJson(QJsonDocument::Compact));
}

StandInSpeechService::Action StandInSpeechService::Action::sendText(const QByteArray& text) {
    return Action(Kind::sendText, text);
}

StandInSpeechService::Action StandInSpeechService::Action::sendBinary(const QByteArray& bytes) {
    return Action(Kind::sendBinary, bytes);
}

StandInSpeechService::Action StandInSpeechService::Action::close(int code, const QString& reason) {
    return Action(Kind::close, {}, code, reason);
}

StandInSpeechService::Action StandInSpeechService::Action::drop() {
    return Action(Kind::drop);
}

QList<StandInSpeechService::Frame> StandInSpeechService::Connection::framesOfType(const QString& type) const {
    QList<Frame> matching;
    for (const Frame& frame : frames) {
        if (frame.type() == type)
            matching.append(frame);
    }
    return matching;
}

QList<StandInSpeechService::Frame> StandInSpeechService::Connection::binaryFrames() const {
    QList<Frame> matching;
    for (const Frame& frame : frames) {
        if (frame.binary)
            matching.append(frame);
    }
    return matching;
}

StandInSpeechService::StandInSpeechService(QObject* parent)
    : QObject(parent) {
    m_backEnd.acceptWebSockets([this](std::unique_ptr<QWebSocket> socket) { accept(std::move(socket)); });
}

StandInSpeechService::~StandInSpeechService() {
    for (const auto& live : m_connections) {
        if (live->socket)
            live->socket->disconnect(this);
    }
}

void StandInSpeechService::onConnect(QList<Action> actions) {
    m_onConnect = std::move(actions);
}

void StandInSpeechService::on(const QString& messageType, QList<Action> actions) {
    m_reactions.insert(messageType, std::move(actions));
}

void StandInSpeechService::clearScript() {
    m_onConnect.clear();
    m_reactions.clear();
}

qsizetype StandInSpeechService::audioBytesHeard() const {
    qsizetype bytes = 0;
    for (int index = 0; index < connectionCount(); ++index)
        for (const Frame& frame : connection(index).frames)
            if (frame.binary)
                bytes += frame.payload.size();
    return bytes;
}

const StandInSpeechService::Connection& StandInSpeechService::connection(int index) const {
    if (index < 0 || index >= connectionCount())
        throw std::out_of_range("no such stand-in speech connection");
    return m_connections.at(std::size_t(index))->record;
}

void StandInSpeechService::accept(std::unique_ptr<QWebSocket> socket) {
    auto live = std::make_unique<Live>();
    RecordedRequest& upgrade = live->record.upgrade;
    upgrade.receivedAt = QDateTime::currentDateTimeUtc();
    upgrade.method = QByteArrayLiteral("GET");
    upgrade.path = socket->requestUrl().path();
    upgrade.query = QUrlQuery(socket->requestUrl());
    const QNetworkRequest request = socket->request();
    for (const QByteArray& name : request.rawHeaderList())
        upgrade.headers.append({name, request.rawHeader(name)});
    const int index = int(m_connections.size());
    QWebSocket* raw = socket.get();
    live->socket = std::move(socket);
    m_connections.push_back(std::move(live));

    QObject::connect(raw, &QWebSocket::textMessageReceived, this, [this, index](const QString& text) {
        received(index, Frame{false, text.toUtf8()});
    });
    QObject::connect(raw, &QWebSocket::binaryMessageReceived, this, [this, index](const QByteArray& bytes) {
        received(index, Frame{true, bytes});
    });
    // The client's close frame: Qt announces the close while the socket is still connected.
    QObject::connect(raw, &QWebSocket::aboutToClose, this, [this, index, raw] {
        Live& live = *m_connections.at(std::size_t(index));
        if (!live.closingByService && !live.record.clientCloseCode &&
            raw->state() == QAbstractSocket::ConnectedState)
            live.record.clientCloseCode = int(raw->closeCode());
    });
    QObject::connect(raw, &QWebSocket::disconnected, this,
                     [this, index] { m_connections.at(std::size_t(index))->record.open = false; });
    run(index, m_onConnect);
}

void StandInSpeechService::received(int index, Frame frame) {
    m_connections.at(std::size_t(index))->record.frames.append(frame);
    if (frame.binary)
        return;
    const auto found = m_reactions.constFind(frame.type());
    if (found != m_reactions.constEnd())
        run(index, *found);
}

void StandInSpeechService::run(int index, const QList<Action>& actions) {
    for (const Action& action : actions)
        perform(index, action);
}

void StandInSpeechService::perform(int index, const Action& action) {
    Live& live = *m_connections.at(std::size_t(index));
    if (!live.record.open)
        return;
    QWebSocket& socket = *live.socket;
    switch (action.kind()) {
    case Action::Kind::sendText:
        socket.sendTextMessage(QString::fromUtf8(action.payload()));
        break;
    case Action::Kind::sendBinary:
        socket.sendBinaryMessage(action.payload());
        break;
    case Action::Kind::close:
        live.closingByService = true;
        socket.close(QWebSocketProtocol::CloseCode(action.closeCode()), action.closeReason());
        break;
    case Action::Kind::drop:
        // No close frame: the TCP connection just ends.
        live.closingByService = true;
        socket.abort();
        break;
    }
}

bool StandInSpeechService::waitForConnections(int count, std::chrono::milliseconds limit) {
    return QTest::qWaitFor([&] { return connectionCount() >= count; }, int(limit.count()));
}

bool StandInSpeechService::waitForFrames(int index, const QString& type, int count,
                                         std::chrono::milliseconds limit) {
    return QTest::qWaitFor(
        [&] { return index < connectionCount() && connection(index).framesOfType(type).size() >= count; },
        int(limit.count()));
}

bool StandInSpeechService::waitForClosed(int index, std::chrono::milliseconds limit) {
    return QTest::qWaitFor([&] { return index < connectionCount() && !connection(index).open; },
                           int(limit.count()));
}

QJsonObject StandInSpeechService::ready(const QString& sessionId, bool binaryAudio,
                                        const QStringList& capabilities,
                                        const std::optional<QString>& model) {
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("session.ready")},
                        {QStringLiteral("session_id"), sessionId},
                        {QStringLiteral("binary_audio"), binaryAudio}};
    if (!capabilities.isEmpty())
        message.insert(QStringLiteral("capabilities"), QJsonArray::fromStringList(capabilities));
    if (model)
        message.insert(QStringLiteral("model"), *model);
    return message;
}

QJsonObject StandInSpeechService::message(const QString& type, const QJsonObject& members) {
    QJsonObject message = members;
    message.insert(QStringLiteral("type"), type);
    return message;
}

} // namespace TestSupport
