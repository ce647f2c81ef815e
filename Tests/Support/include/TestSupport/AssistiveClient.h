#pragma once

#include <QDBusConnection>

namespace TestSupport {

// An assistive client on the session's accessibility bus that listens for focus changes, as the helper
// and a screen reader do. While one listens, a program's accessibility bridge reports every item that is
// shown or hidden, also from the middle of an item's destruction: a test that makes and ends windows
// while one listens meets what users meet.
class AssistiveClient {
public:
    // Connects to the accessibility bus and registers for the focus events; false when it could not.
    bool start();

private:
    QDBusConnection m_bus{QString()};
};

} // namespace TestSupport
