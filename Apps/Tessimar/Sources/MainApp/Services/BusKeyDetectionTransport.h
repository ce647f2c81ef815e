#pragma once

#include <QHash>
#include <QMetaObject>
#include <QPointer>

#include <MainApp/Services/KeyDetectionTransport.h>

namespace OrvoKeyboard {

class InterProcessChannel;

// Key detection over the main program's channel to the helper (whose answers count only from the owner of
// the helper's bus name); the recovery request goes to this program's LocalNotificationCenter as
// "keyDetectionHelperRecoveryRequested", where the delegate restarts the helper. Main thread only.
class BusKeyDetectionTransport : public KeyDetectionTransport {
public:
    explicit BusKeyDetectionTransport(InterProcessChannel& channel);
    ~BusKeyDetectionTransport() override;

    void post(const QString& name, const std::optional<QString>& object,
              const QVariantMap& userInfo) override;
    Token observe(const QString& name, Handler handler) override;
    void removeObserver(Token token) override;
    void requestHelperRecovery() override;

private:
    QPointer<InterProcessChannel> m_channel;
    QHash<Token, QMetaObject::Connection> m_observers;
    Token m_nextToken = 1;
};

} // namespace OrvoKeyboard
