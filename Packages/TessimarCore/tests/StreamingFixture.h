#pragma once

#include <CommonKit/AsyncChannel.h>
#include <CommonKit/Completion.h>
#include <CommonKit/UnifiedLog.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>
#include <TessimarCore/Services/Streaming/StreamingResponseDetailResolver.h>

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The lines logged while installed, from any component.
class StreamingCapturingLog : public CommonKit::UnifiedLog {
public:
    bool isEnabled(Type) const override { return true; }
    void write(Type, const QString&, const QString&, const QString& line) override { lines.append(line); }
    int count(const QString& fragment) const;
    QStringList lines;
};

// The frame of the streaming client tests: every log line captured, and what a test's client left running
// wound down before the next test starts.
class StreamingTestCase : public QObject {
    Q_OBJECT

protected:
    std::shared_ptr<StreamingCapturingLog> log = std::make_shared<StreamingCapturingLog>();

protected Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
};

// A resolver shaped like the service clients' one: the capabilities address of a socket address, a real
// probe of it with the bearer token ("orvo.response_detail.minimal" under schema 1 means minimal), and
// negative marks that later negotiations honour. Every call goes to `journal`; a mark waits for
// `markGate` when one is set.
class ProbingDetailResolver : public TessimarCore::StreamingResponseDetailResolver {
public:
    std::optional<QUrl> capabilityURL(const QUrl& socketURL) const override;
    QCoro::Task<std::optional<Detail>> negotiatedResponseDetail(std::optional<QUrl> capabilityURL,
                                                                QString token) override;
    QCoro::Task<> markMinimalResponseDetailUnsupported(std::optional<QUrl> capabilityURL) override;

    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    std::shared_ptr<CommonKit::Completion<bool>> markGate;
    int markRequests = 0;
    QSet<QString> unsupported;

private:
    QNetworkAccessManager m_network;
};

// Reads an event stream to its end on the event loop; lets go of it when destroyed.
class EventReader {
public:
    explicit EventReader(TessimarCore::StreamingASRClient::EventStream stream,
                         std::shared_ptr<QStringList> journal = nullptr);
    ~EventReader();
    EventReader(const EventReader&) = delete;
    EventReader& operator=(const EventReader&) = delete;

    const QList<TessimarCore::StreamingASREvent>& events() const;
    bool ended() const;
    // "ready", "partial", "final", "completed", "refined", the code of an error, "finished".
    QStringList names() const;
    QStringList errorCodes() const;
    bool waitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool waitForName(const QString& name, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    static QString name(const TessimarCore::StreamingASREvent& event);

    struct State;

private:
    TessimarCore::StreamingASRClient::EventStream m_stream;
    std::shared_ptr<State> m_state;
};

// A monotonic clock the test moves.
class StreamingClock {
public:
    std::function<std::chrono::nanoseconds()> function() const;
    // The default waits, with the readiness deadlines on this clock.
    TessimarCore::StreamingASRClient::Timing timing() const;
    void advance(std::chrono::milliseconds by) { *m_now += by; }

private:
    std::shared_ptr<std::chrono::nanoseconds> m_now =
        std::make_shared<std::chrono::nanoseconds>(1'000'000'000);
};

// Runs the event loop until the work queued by the last test (loops of a destroyed client winding down)
// has run.
void settlePendingWork();

// What a test starts a session with: protocol 2 and nothing more unless set.
struct SessionStart {
    std::optional<QString> model;
    int protocolVersion = 2;
    std::optional<QStringList> hotwords;
    std::optional<TessimarCore::StreamingRefineConfig> refineConfig;
    std::optional<QStringList> preferredLanguages;
    std::shared_ptr<TessimarCore::StreamingConfigUpdateBarrier> barrier;
};

// A token provider that answers at once with `token`.
TessimarCore::StreamingASRClient::TokenProvider fixedToken(const QString& token = QStringLiteral("token-1"));
// A token provider that waits for `gate` and then answers `token`.
TessimarCore::StreamingASRClient::TokenProvider gatedToken(std::shared_ptr<CommonKit::Completion<bool>> gate,
                                                           const QString& token = QStringLiteral("token-1"));

// 200 ms of a voiced 16 kHz mono 16-bit signal (a 180 Hz tone with harmonics), chunk `index` of a stream.
QByteArray voicedChunk(int index);

std::shared_ptr<CommonKit::AsyncChannel<QByteArray>> chunkStream();

// The pages of Ogg data, read with libogg.
struct OggPage {
    bool beginning = false;
    bool end = false;
    qint64 granule = 0;
    int completedPackets = 0;
};
QList<OggPage> oggPages(const QByteArray& data);

// Connects `client` to `base` with a token at hand, starts streaming `chunks` and reads the events.
EventReader startSession(TessimarCore::StreamingASRClient& client, const QUrl& base,
                         TessimarCore::StreamingASRClient::AudioChunks chunks = chunkStream(),
                         const SessionStart& start = {});
