#pragma once

#include <QThread>

#include <Services/AccessibleElement.h>
#include <functional>

class QObject;
typedef struct _AtspiAccessible AtspiAccessible;

namespace OrvoKeyboardHelper {

// The one thread of the process that runs libatspi. libatspi keeps its state for the whole process (its
// connections, the applications and objects it knows) and is not thread-safe, so every AT-SPI service of a
// process makes its calls here, libatspi's D-Bus traffic is dispatched here and its events arrive here; two
// services with a thread each (a test's own beside the session's shared one) would corrupt libatspi's heap
// between them. The thread lives as long as the process, so that the objects it handed out can go back to
// libatspi on it whenever, and on whatever thread, their last copy goes.
class AtspiWorkerThread {
public:
    static AtspiWorkerThread& shared();

    // Any thread: queues `work` for the thread.
    void post(std::function<void()> work);
    // Any other thread: runs `work` on the thread after what was queued before it, and waits for it.
    void run(std::function<void()> work);

    // On the thread: sets libatspi up at the first call; whether the accessibility bus was reachable.
    bool setUp();

    // On the thread: `object` (whose reference the element takes over) as an element; none for null.
    static AccessibleElement element(AtspiAccessible* object);

private:
    AtspiWorkerThread();
    bool start();

    QThread m_thread;
    QObject* m_context = nullptr;
    bool m_setUp = false;
    bool m_reachable = false;
};

} // namespace OrvoKeyboardHelper
