#include <CommonKit/Completion.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonKit/UuidText.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/UserInfoValue.h>

#include <QCoreApplication>
#include <QStringList>

#include <MainApp/Services/HistoryRetryCoordinator.h>
#include <MainApp/Services/HistoryRetryError.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory historyRetryCoordinatorLog{QStringLiteral("HistoryRetry")};

QString newRequestID() {
    return CommonKit::uuidText(QUuid::createUuid());
}

std::optional<QString> stringValue(const QVariantMap& userInfo, const QString& key) {
    return UserInfoValue::text(userInfo.value(key));
}

} // namespace

// One wait, finished exactly once: by the first answer the handler accepts, or by the time-out.
struct HistoryRetryCoordinator::Wait {
    using Outcome = std::optional<std::pair<Verdict, QString>>;

    bool completed = false;
    QMetaObject::Connection observer;
    CommonKit::CancellationSource timeout;
    std::shared_ptr<CommonKit::Completion<Outcome>> done = std::make_shared<CommonKit::Completion<Outcome>>();

    // True for the caller that finishes the wait; the observer is gone from then on.
    bool complete() {
        if (completed)
            return false;
        completed = true;
        QObject::disconnect(observer);
        return true;
    }
};

QString HistoryRetryCoordinator::rawValue(Mode mode) {
    return mode == Mode::fromAudio ? QStringLiteral("fromAudio") : QStringLiteral("automatic");
}

HistoryRetryCoordinator::HistoryRetryCoordinator(InterProcessChannel& channel, Sleep sleep, QObject* parent)
    : QObject(parent)
    , m_channel(&channel)
    , m_sleep(sleep ? std::move(sleep) : Sleep(CommonKit::sleepFor)) {}

QCoro::Task<std::optional<std::pair<HistoryRetryCoordinator::Verdict, QString>>>
HistoryRetryCoordinator::oneShotWait(QString replyName,
                                     std::function<std::pair<Verdict, QString>(const QVariantMap&)> handler,
                                     std::chrono::milliseconds timeout, QString requestName,
                                     QVariantMap request) {
    auto wait = std::make_shared<Wait>();
    // The time-out runs apart from this program's objects, so that it ends the wait whatever goes away.
    CommonKit::launch(QCoreApplication::instance(),
                      [weak = std::weak_ptr<Wait>(wait), sleep = m_sleep, timeout,
                       token = wait->timeout.token()](CommonKit::CancellationToken) -> QCoro::Task<> {
                          try {
                              co_await sleep(timeout, token);
                          } catch (const CommonKit::CancelledError&) {
                              co_return;
                          }
                          if (const auto held = weak.lock(); held && held->complete())
                              held->done->resolve(std::nullopt);
                      });
    if (m_channel) {
        wait->observer =
            connect(m_channel, &InterProcessChannel::received, m_channel,
                    [weak = std::weak_ptr<Wait>(wait), replyName, handler = std::move(handler)](
                        const QString& name, const std::optional<QString>&, const QVariantMap& userInfo) {
                        const auto held = weak.lock();
                        if (!held || name != replyName)
                            return;
                        const std::pair<Verdict, QString> verdict = handler(userInfo);
                        if (verdict.first == Verdict::ignore)
                            return;
                        held->timeout.cancel();
                        if (held->complete())
                            held->done->resolve(verdict);
                    });
        m_channel->post(requestName, std::nullopt, request);
    }
    co_return co_await CommonKit::awaitCompletion(wait->done);
}

QCoro::Task<> HistoryRetryCoordinator::ensureHelperSupportsRetry(Mode mode) {
    const QString requestID = newRequestID();
    const QString wanted = rawValue(mode);
    const auto answer = co_await oneShotWait(
        AppConfig::historyRetryCapabilityResponseNotification(),
        [requestID, wanted](const QVariantMap& userInfo) -> std::pair<Verdict, QString> {
            if (stringValue(userInfo, QStringLiteral("requestID")) != requestID)
                return {Verdict::ignore, {}};
            const std::optional<qint64> version =
                UserInfoValue::integer(userInfo.value(QStringLiteral("protocolVersion")));
            const bool supported =
                version && *version > 1 &&
                UserInfoValue::texts(userInfo.value(QStringLiteral("supportedRetryModes"))).contains(wanted);
            return {supported ? Verdict::succeeded : Verdict::failed, {}};
        },
        capabilityTimeout, AppConfig::historyRetryCapabilityRequestNotification(),
        {{QStringLiteral("requestID"), requestID},
         {QStringLiteral("minimumProtocolVersion"), protocolVersion}});
    if (!answer || answer->first != Verdict::succeeded)
        throw HistoryRetryError::helperIncompatible();
}

QCoro::Task<> HistoryRetryCoordinator::retry(QUuid recordID, Mode mode) {
    if (mode == Mode::fromAudio)
        co_await ensureHelperSupportsRetry(mode);
    const std::chrono::milliseconds timeout = mode == Mode::fromAudio ? fromAudioTimeout : automaticTimeout;
    const QString record = CommonKit::uuidText(recordID);
    CommonKit::logInfo(QStringLiteral("Requesting ") + rawValue(mode) + QStringLiteral(" retry for record ") +
                           record,
                       historyRetryCoordinatorLog);
    const QString requestID = newRequestID();
    const bool requiresRequestID = mode == Mode::fromAudio;
    const auto outcome = co_await oneShotWait(
        AppConfig::historyRetryResultNotification(),
        [record, requestID, requiresRequestID](const QVariantMap& userInfo) -> std::pair<Verdict, QString> {
            if (stringValue(userInfo, QStringLiteral("recordID")) != record)
                return {Verdict::ignore, {}};
            const std::optional<QString> answered = stringValue(userInfo, QStringLiteral("requestID"));
            if (answered ? *answered != requestID : requiresRequestID)
                return {Verdict::ignore, {}};
            const QVariant success = userInfo.value(QStringLiteral("success"));
            if (success.typeId() == QMetaType::Bool && success.toBool())
                return {Verdict::succeeded, {}};
            return {Verdict::failed,
                    stringValue(userInfo, QStringLiteral("error")).value_or(QStringLiteral("Unknown error"))};
        },
        timeout, AppConfig::historyRetryRequestNotification(),
        {{QStringLiteral("requestID"), requestID},
         {QStringLiteral("recordID"), record},
         {QStringLiteral("retryMode"), rawValue(mode)}});
    if (!outcome) {
        CommonKit::logError(QStringLiteral("Retry timed out for record ") + record,
                            historyRetryCoordinatorLog);
        throw HistoryRetryError::timeout();
    }
    if (outcome->first == Verdict::succeeded) {
        CommonKit::logInfo(QStringLiteral("Retry succeeded for record ") + record,
                           historyRetryCoordinatorLog);
        co_return;
    }
    CommonKit::logError(QStringLiteral("Retry failed for record ") + record + QStringLiteral(": ") +
                            outcome->second,
                        historyRetryCoordinatorLog);
    throw HistoryRetryError::failed(outcome->second);
}

} // namespace OrvoKeyboard
