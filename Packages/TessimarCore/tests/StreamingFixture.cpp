#include "StreamingFixture.h"

#include <CommonKit/EventLoopResume.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <TestSupport/Await.h>

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <numbers>
#include <ogg/ogg.h>

using namespace TessimarCore;

int StreamingCapturingLog::count(const QString& fragment) const {
    int total = 0;
    for (const QString& line : lines) {
        if (line.contains(fragment))
            ++total;
    }
    return total;
}

void StreamingTestCase::initTestCase() {
    CommonKit::LogKit::shared().setUnifiedLog(log);
}

void StreamingTestCase::init() {
    log->lines.clear();
}

void StreamingTestCase::cleanup() {
    settlePendingWork();
}

std::optional<QUrl> ProbingDetailResolver::capabilityURL(const QUrl& socketURL) const {
    if (!socketURL.isValid())
        return std::nullopt;
    QUrl url = socketURL;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("wss"))
        url.setScheme(QStringLiteral("https"));
    else if (scheme == QLatin1String("ws"))
        url.setScheme(QStringLiteral("http"));
    url.setPath(QStringLiteral("/v1/capabilities"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QCoro::Task<std::optional<StreamingResponseDetailResolver::Detail>>
ProbingDetailResolver::negotiatedResponseDetail(std::optional<QUrl> capabilityURL, QString token) {
    const auto journal = this->journal;
    journal->append(QStringLiteral("negotiate ") + (capabilityURL ? capabilityURL->toString() : QString()));
    if (!capabilityURL || unsupported.contains(capabilityURL->toString()))
        co_return std::nullopt;
    QNetworkRequest request(*capabilityURL);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = m_network.get(request);
    co_await reply;
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    const bool supported = body.value(QStringLiteral("schema")).toInt() == 1 &&
                           body.value(QStringLiteral("capabilities"))
                               .toArray()
                               .contains(QStringLiteral("orvo.response_detail.minimal"));
    if (!supported)
        co_return std::nullopt;
    co_return Detail::minimal;
}

QCoro::Task<> ProbingDetailResolver::markMinimalResponseDetailUnsupported(std::optional<QUrl> capabilityURL) {
    const auto journal = this->journal;
    const auto gate = markGate;
    ++markRequests;
    if (capabilityURL)
        unsupported.insert(capabilityURL->toString());
    if (gate)
        co_await CommonKit::awaitCompletion(gate);
    journal->append(QStringLiteral("mark ") + (capabilityURL ? capabilityURL->toString() : QString()));
}

struct EventReader::State {
    QList<StreamingASREvent> events;
    bool ended = false;
    std::shared_ptr<QStringList> journal;
};

namespace {

QCoro::Task<> readAll(StreamingASRClient::EventStream stream, std::shared_ptr<EventReader::State> state) {
    while (true) {
        std::optional<StreamingASREvent> event;
        try {
            event = co_await stream->next();
        } catch (...) {
        }
        if (!event)
            break;
        if (state->journal)
            state->journal->append(QStringLiteral("event ") + EventReader::name(*event));
        state->events.append(*event);
    }
    state->ended = true;
}

} // namespace

EventReader::EventReader(StreamingASRClient::EventStream stream, std::shared_ptr<QStringList> journal)
    : m_stream(std::move(stream))
    , m_state(std::make_shared<State>()) {
    m_state->journal = std::move(journal);
    CommonKit::launch(QCoreApplication::instance(),
                      [stream = m_stream, state = m_state](CommonKit::CancellationToken) {
                          return readAll(stream, state);
                      });
}

EventReader::~EventReader() {
    m_stream->cancel();
    if (!QTest::qWaitFor([this] { return m_state->ended; }, 5000))
        qWarning("an event reader did not end");
}

const QList<StreamingASREvent>& EventReader::events() const {
    return m_state->events;
}

bool EventReader::ended() const {
    return m_state->ended;
}

QString EventReader::name(const StreamingASREvent& event) {
    if (event.is<StreamingASREvent::SessionReady>())
        return QStringLiteral("ready");
    if (event.is<StreamingASREvent::Partial>())
        return QStringLiteral("partial");
    if (event.is<StreamingASREvent::Final>())
        return QStringLiteral("final");
    if (event.is<StreamingASREvent::TranscriptionCompleted>())
        return QStringLiteral("completed");
    if (event.is<StreamingASREvent::RefineCompleted>())
        return QStringLiteral("refined");
    if (const auto* error = event.as<StreamingASREvent::Error>())
        return error->code;
    return QStringLiteral("finished");
}

QStringList EventReader::names() const {
    QStringList names;
    for (const auto& event : m_state->events)
        names.append(name(event));
    return names;
}

QStringList EventReader::errorCodes() const {
    QStringList codes;
    for (const auto& event : m_state->events) {
        if (const auto* error = event.as<StreamingASREvent::Error>())
            codes.append(error->code);
    }
    return codes;
}

bool EventReader::waitForEnd(std::chrono::milliseconds limit) const {
    return QTest::qWaitFor([this] { return m_state->ended; }, int(limit.count()));
}

bool EventReader::waitForName(const QString& wanted, std::chrono::milliseconds limit) const {
    return QTest::qWaitFor([&] { return names().contains(wanted); }, int(limit.count()));
}

std::function<std::chrono::nanoseconds()> StreamingClock::function() const {
    return [now = m_now] { return *now; };
}

void settlePendingWork() {
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

StreamingASRClient::Timing StreamingClock::timing() const {
    StreamingASRClient::Timing timing;
    timing.monotonicNow = function();
    return timing;
}

StreamingASRClient::TokenProvider fixedToken(const QString& token) {
    return [token]() -> QCoro::Task<QString> { co_return token; };
}

StreamingASRClient::TokenProvider gatedToken(std::shared_ptr<CommonKit::Completion<bool>> gate,
                                             const QString& token) {
    return [gate, token]() -> QCoro::Task<QString> {
        const auto waitFor = gate;
        const QString answer = token;
        co_await CommonKit::awaitCompletion(waitFor);
        co_return answer;
    };
}

QByteArray voicedChunk(int index) {
    constexpr int samples = 3200;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const double t = double(index * samples + i) / 16000.0;
        const double value = 0.30 * std::sin(2 * std::numbers::pi * 180 * t) +
                             0.15 * std::sin(2 * std::numbers::pi * 360 * t) +
                             0.08 * std::sin(2 * std::numbers::pi * 720 * t);
        qToLittleEndian(qint16(std::lround(value * 32767)), pcm.data() + 2 * i);
    }
    return pcm;
}

std::shared_ptr<CommonKit::AsyncChannel<QByteArray>> chunkStream() {
    return std::make_shared<CommonKit::AsyncChannel<QByteArray>>();
}

QList<OggPage> oggPages(const QByteArray& data) {
    QList<OggPage> pages;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(data.size()));
    std::memcpy(buffer, data.constData(), std::size_t(data.size()));
    ogg_sync_wrote(&sync, long(data.size()));
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        OggPage info;
        info.beginning = ogg_page_bos(&page) != 0;
        info.end = ogg_page_eos(&page) != 0;
        info.granule = ogg_page_granulepos(&page);
        info.completedPackets = ogg_page_packets(&page);
        pages.append(info);
    }
    ogg_sync_clear(&sync);
    return pages;
}

EventReader startSession(StreamingASRClient& client, const QUrl& base, StreamingASRClient::AudioChunks chunks,
                         const SessionStart& start) {
    TestSupport::await(client.connect(base, start.model, start.protocolVersion, std::nullopt, fixedToken()));
    return EventReader(TestSupport::await(client.startStreaming(
        start.hotwords, start.refineConfig, start.preferredLanguages, chunks, start.barrier)));
}
