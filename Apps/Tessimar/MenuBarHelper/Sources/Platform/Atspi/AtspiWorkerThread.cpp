#include <CommonKit/LogKit.h>

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <Platform/Atspi/AtspiConnectionRouting.h>
#include <Platform/Atspi/AtspiWorkerThread.h>

// libatspi and GLib name a struct member `signals`, which Qt's keyword macros would rewrite.
#undef signals
#include <atspi/atspi.h>
#include <memory>
#include <utility>

namespace OrvoKeyboardHelper {
namespace {

const CommonKit::LogCategory atspiWorkerThreadLog{QStringLiteral("Atspi")};

} // namespace

AtspiWorkerThread& AtspiWorkerThread::shared() {
    static auto* thread = new AtspiWorkerThread;
    return *thread;
}

AtspiWorkerThread::AtspiWorkerThread() {
    m_thread.setObjectName(QStringLiteral("Atspi"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

void AtspiWorkerThread::post(std::function<void()> work) {
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void AtspiWorkerThread::run(std::function<void()> work) {
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::BlockingQueuedConnection);
}

bool AtspiWorkerThread::setUp() {
    if (!m_setUp) {
        m_setUp = true;
        m_reachable = start();
    }
    return m_reachable;
}

AccessibleElement AtspiWorkerThread::element(AtspiAccessible* object) {
    if (!object)
        return {};
    return AccessibleElement(std::shared_ptr<void>(
        object, [](void* pointer) { shared().post([pointer] { g_object_unref(pointer); }); }));
}

bool AtspiWorkerThread::start() {
    // Libatspi's D-Bus traffic is dispatched on this thread's main context, where Qt's event loop of this
    // thread runs it; never on the main thread.
    GMainContext* threadContext = g_main_context_get_thread_default();
    if (!threadContext) {
        threadContext = g_main_context_new();
        g_main_context_push_thread_default(threadContext);
        auto* pump = new QTimer(m_context);
        QObject::connect(pump, &QTimer::timeout, [threadContext] {
            while (g_main_context_iteration(threadContext, FALSE)) {
            }
        });
        pump->start(5);
    }
    // The connections to the accessibility bus and to each application are served here from the moment
    // libatspi opens them.
    AtspiConnectionRouting::routeThisThreadTo(threadContext);
    // Libatspi hands a missing accessibility bus to libdbus when it sets up a main context, and libdbus
    // aborts the process on that; a session without the bus has no trees to read.
    if (!atspi_get_a11y_bus()) {
        CommonKit::logWarning(QStringLiteral("The accessibility bus is not reachable"), atspiWorkerThreadLog);
        return false;
    }
    atspi_init();
    // Where libatspi queues its events; also moves the accessibility bus here if the routing is not in
    // place.
    atspi_set_main_context(threadContext);
    if (!AtspiConnectionRouting::isRouting()) {
        CommonKit::logWarning(QStringLiteral("libatspi sets up its connections out of reach: answers of "
                                             "applications with connections of their own may time out"),
                              atspiWorkerThreadLog);
    }
    return true;
}

} // namespace OrvoKeyboardHelper
