#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Support/LocalNotificationCenter.h>

#include <MainApp/Services/BusKeyDetectionTransport.h>

namespace OrvoKeyboard {

BusKeyDetectionTransport::BusKeyDetectionTransport(InterProcessChannel& channel)
    : m_channel(&channel) {}

BusKeyDetectionTransport::~BusKeyDetectionTransport() {
    for (const QMetaObject::Connection& connection : std::as_const(m_observers))
        QObject::disconnect(connection);
}

void BusKeyDetectionTransport::post(const QString& name, const std::optional<QString>& object,
                                    const QVariantMap& userInfo) {
    if (m_channel)
        m_channel->post(name, object, userInfo);
}

KeyDetectionTransport::Token BusKeyDetectionTransport::observe(const QString& name, Handler handler) {
    const Token token = m_nextToken++;
    if (m_channel) {
        m_observers.insert(
            token, QObject::connect(m_channel, &InterProcessChannel::received, m_channel,
                                    [name, handler = std::move(handler)](const QString& received,
                                                                         const std::optional<QString>& object,
                                                                         const QVariantMap& userInfo) {
                                        if (received == name)
                                            handler({received, object, userInfo});
                                    }));
    }
    return token;
}

void BusKeyDetectionTransport::removeObserver(Token token) {
    QObject::disconnect(m_observers.take(token));
}

void BusKeyDetectionTransport::requestHelperRecovery() {
    LocalNotificationCenter::shared().post(AppConfig::keyDetectionHelperRecoveryRequestedNotification());
}

} // namespace OrvoKeyboard
