#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace OrvoKeyboard {

// The message channel of key detection: posts to the helper, observes its answers and asks this program
// for a bounded helper restart.
class KeyDetectionTransport {
public:
    struct Message {
        QString name;
        std::optional<QString> object;
        QVariantMap userInfo;
    };
    using Handler = std::function<void(const Message&)>;
    using Token = int;

    virtual ~KeyDetectionTransport() = default;

    virtual void post(const QString& name, const std::optional<QString>& object,
                      const QVariantMap& userInfo) = 0;
    // Calls `handler` for every message named `name` until the token is removed.
    virtual Token observe(const QString& name, Handler handler) = 0;
    virtual void removeObserver(Token token) = 0;
    virtual void requestHelperRecovery() = 0;
};

} // namespace OrvoKeyboard
