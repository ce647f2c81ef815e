#pragma once

#include <CommonKit/CancellationToken.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantMap>

#include <chrono>
#include <functional>

namespace OrvoKeyboard {

class InterProcessChannel;

// Asks the helper to process a history record again and waits, without blocking, for the helper's
// outcome of exactly that request: "automatic" straight away with a 30 s limit, "fromAudio" after the
// helper confirmed within 2 s that it can (protocol 2), with a 120 s limit. Keeps nothing between calls;
// retries may run side by side, each with its own request identifier and time-out. The helper's
// transcription ping that follows a retry reaches the pages as "historyChanged". Main thread only.
class HistoryRetryCoordinator : public QObject {
    Q_OBJECT

public:
    enum class Mode { automatic, fromAudio };
    // A wait of the time-outs; throws CancelledError when `token` is cancelled.
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    static constexpr std::chrono::milliseconds capabilityTimeout{2'000};
    static constexpr std::chrono::milliseconds automaticTimeout{30'000};
    static constexpr std::chrono::milliseconds fromAudioTimeout{120'000};
    static constexpr qint64 protocolVersion = 2;

    static QString rawValue(Mode mode);

    // Over the main program's channel; `sleep` defaults to CommonKit::sleepFor.
    explicit HistoryRetryCoordinator(InterProcessChannel& channel, Sleep sleep = {},
                                     QObject* parent = nullptr);

    // Returns once the helper reported success for this request; throws HistoryRetryError otherwise.
    QCoro::Task<> retry(QUuid recordID, Mode mode);

private:
    struct Wait;
    enum class Verdict { ignore, succeeded, failed };
    // Posts the request after the reply observer is in place; resolves with the handler's first
    // non-ignoring answer, or with nothing when `timeout` passes first.
    QCoro::Task<std::optional<std::pair<Verdict, QString>>>
    oneShotWait(QString replyName, std::function<std::pair<Verdict, QString>(const QVariantMap&)> handler,
                std::chrono::milliseconds timeout, QString requestName, QVariantMap request);
    QCoro::Task<> ensureHelperSupportsRetry(Mode mode);

    QPointer<InterProcessChannel> m_channel;
    Sleep m_sleep;
};

} // namespace OrvoKeyboard
