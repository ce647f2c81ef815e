#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace OrvoKeyboard {
class InterProcessChannel;
}

namespace OrvoKeyboardHelper {

class KeyDetectionRequestHandler;
class KeyMonitorWiring;
class MenuBarAppState;

// The helper's end of the main program's steering requests on the channel (heard only from the main
// program's bus name): the ".command" channel, the shortcut-monitoring switches and the key-detection
// requests. Malformed commands are dropped silently; unknown ones after their log line. Nothing is answered.
// Every effect but "quit" runs on a later turn of the event loop, and not once this listener is gone.
class MainAppCommandListener : public QObject {
    Q_OBJECT

public:
    // What the rest of the helper does for a command.
    struct Handlers {
        std::function<bool()> isPopoverShown;
        std::function<void()> showPopover;
        // Reloads the feature flags, then runs the completion.
        std::function<void(std::function<void()> completion)> reloadFeatureFlags;
        std::function<void()> syncAnalyticsIdentity;
        std::function<void()> resetAnalyticsIdentity;
        // The application's termination request; the helper's termination path decides the rest.
        std::function<void()> quit;
    };

    MainAppCommandListener(OrvoKeyboard::InterProcessChannel& channel, MenuBarAppState& session,
                           KeyMonitorWiring& keyMonitor, KeyDetectionRequestHandler& keyDetection,
                           Handlers handlers, QObject* parent = nullptr);

    // Starts hearing the requests; called once, after the store is ready.
    void setupNotificationListener();

    void handleCommand(const std::optional<QString>& object, const QVariantMap& userInfo);

private:
    void received(const QString& name, const std::optional<QString>& object, const QVariantMap& userInfo);
    // Runs `effect` on a later turn, unless this listener is gone by then.
    void later(std::function<void()> effect);

    OrvoKeyboard::InterProcessChannel& m_channel;
    QPointer<MenuBarAppState> m_session;
    QPointer<KeyMonitorWiring> m_keyMonitor;
    KeyDetectionRequestHandler& m_keyDetection;
    Handlers m_handlers;
};

} // namespace OrvoKeyboardHelper
