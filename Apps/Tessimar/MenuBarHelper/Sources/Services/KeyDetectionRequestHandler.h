#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace OrvoKeyboardHelper {

class KeyboardInputCoordinator;

// Turns the main program's requests to enter and leave key detection (its shortcut recorder) into
// coordinator calls, and answers a request that names its session with ".keyDetectionReady": the mode
// entered, or "busy" when another session holds the keyboard. Requests of another protocol version are
// refused without an answer; requests without session fields are served but never answered.
class KeyDetectionRequestHandler {
public:
    static constexpr qint64 supportedProtocolVersion = 2;

    // Posts a notification to the main program.
    using Poster =
        std::function<void(const QString& name, const QString& object, const QVariantMap& userInfo)>;

    KeyDetectionRequestHandler(KeyboardInputCoordinator& coordinator, Poster post);

    void enterDetectionMode(const std::optional<QString>& object, const QVariantMap& userInfo);
    void exitDetectionMode(const QVariantMap& userInfo);

private:
    KeyboardInputCoordinator& m_coordinator;
    Poster m_post;
};

} // namespace OrvoKeyboardHelper
