#include <QList>
#include <QThread>

#include <Platform/Atspi/AtspiCall.h>
#include <Platform/Atspi/AtspiFocusTracker.h>
#include <Platform/Atspi/AtspiWorkerThread.h>
#include <Services/AccessibilityCallBudget.h>

// libatspi and GLib name a struct member `signals`, which Qt's keyword macros would rewrite.
#undef signals
#include <atspi/atspi.h>

namespace OrvoKeyboardHelper {

using AtspiCall::clear;
using AtspiCall::timedOut;
using Failure = AccessibilityService::Failure;

namespace {

// GTK 4 says "showing" of its windows alone; below them its objects are "visible" at most.
bool saysShowingOfWindowsAlone(AtspiAccessible* application, AccessibilityCallBudget& budget) {
    GError* error = nullptr;
    const QString toolkit =
        budget.allowsCall() ? AtspiCall::takeString(atspi_accessible_get_toolkit_name(application, &error))
                            : QString();
    clear(&error);
    if (toolkit.compare(QLatin1String("GTK"), Qt::CaseInsensitive) != 0 || !budget.allowsCall())
        return false;
    const QString version = AtspiCall::takeString(atspi_accessible_get_toolkit_version(application, &error));
    clear(&error);
    return version.section(QLatin1Char('.'), 0, 0).toInt() >= 4;
}

// Whether the application has put the object on the bus yet: one that does not answer in time has.
bool isExported(AtspiAccessible* object) {
    GError* error = nullptr;
    atspi_accessible_get_role(object, &error);
    const bool unknown = error != nullptr && !timedOut(error);
    clear(&error);
    return !unknown;
}

// How long a read waits before it asks a focused object that does not answer yet again, and for how long
// after its focus event it does.
constexpr unsigned long focusedObjectRetryMs = 50;
constexpr std::chrono::milliseconds youngObjectWait{1000};

} // namespace

void AtspiFocusTracker::start() {
    m_listener = atspi_event_listener_new(&AtspiFocusTracker::focusEvent, this, nullptr);
    GError* error = nullptr;
    atspi_event_listener_register(m_listener, "object:state-changed:focused", &error);
    clear(&error);
}

void AtspiFocusTracker::stop() {
    if (m_listener) {
        GError* error = nullptr;
        atspi_event_listener_deregister(m_listener, "object:state-changed:focused", &error);
        clear(&error);
        g_object_unref(m_listener);
        m_listener = nullptr;
    }
    if (m_lastFocused) {
        g_object_unref(m_lastFocused);
        m_lastFocused = nullptr;
    }
}

void AtspiFocusTracker::focusEvent(AtspiEvent* event, void* data) {
    auto* tracker = static_cast<AtspiFocusTracker*>(data);
    if (event->detail1 && event->source)
        tracker->remember(event->source);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiFocusTracker::remember(AtspiAccessible* object) {
    if (m_lastFocused)
        g_object_unref(m_lastFocused);
    m_lastFocused = static_cast<AtspiAccessible*>(g_object_ref(object));
    m_lastFocusedAt = std::chrono::steady_clock::now();
}

AtspiAccessible* AtspiFocusTracker::applicationOf(qint64 pid) {
    if (!m_lastFocused)
        return nullptr;
    GError* error = nullptr;
    const guint lastPid = atspi_accessible_get_process_id(m_lastFocused, &error);
    clear(&error);
    if (qint64(lastPid) != pid)
        return nullptr;
    AtspiAccessible* application = atspi_accessible_get_application(m_lastFocused, &error);
    clear(&error);
    return application;
}

AccessibilityService::FocusedElement AtspiFocusTracker::focusedElement(AtspiAccessible* application,
                                                                       AccessibilityCallBudget& budget) {
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(application, &error);
    clear(&error);
    if (AtspiAccessible* last = m_lastFocused) {
        const guint lastPid = atspi_accessible_get_process_id(last, &error);
        clear(&error);
        bool focused = lastPid == pid && AtspiCall::hasState(last, ATSPI_STATE_FOCUSED);
        // A young GTK 4 window's focused object is on the bus a moment after the event that named it; one
        // that is not a while after it has gone.
        while (lastPid == pid && !focused &&
               std::chrono::steady_clock::now() < m_lastFocusedAt + youngObjectWait && budget.allowsCall() &&
               !isExported(last)) {
            QThread::msleep(focusedObjectRetryMs);
            focused = budget.allowsCall() && AtspiCall::hasState(last, ATSPI_STATE_FOCUSED);
        }
        if (focused)
            return {AtspiWorkerThread::element(static_cast<AtspiAccessible*>(g_object_ref(last))),
                    Failure::none};
    }
    // No fresh focus event for this application: search its tree for the focused object, through what
    // is on screen.
    const bool visibleIsShowing = saysShowingOfWindowsAlone(application, budget);
    QList<AtspiAccessible*> stack{static_cast<AtspiAccessible*>(g_object_ref(application))};
    AtspiAccessible* found = nullptr;
    bool noAnswer = false;
    int visited = 0;
    while (!stack.isEmpty()) {
        AtspiAccessible* node = stack.takeLast();
        if (!found && !noAnswer && !budget.allowsCall())
            noAnswer = true;
        if (found || noAnswer || ++visited > 5000) {
            g_object_unref(node);
            continue;
        }
        AtspiStateSet* states = atspi_accessible_get_state_set(node);
        const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        const bool showing = !states || atspi_state_set_contains(states, ATSPI_STATE_SHOWING) ||
                             node == application ||
                             (visibleIsShowing && atspi_state_set_contains(states, ATSPI_STATE_VISIBLE));
        const bool manages = states && atspi_state_set_contains(states, ATSPI_STATE_MANAGES_DESCENDANTS);
        if (states)
            g_object_unref(states);
        if (focused && node != application) {
            found = node;
            continue;
        }
        if (showing && !manages && budget.allowsCall()) {
            const gint count = atspi_accessible_get_child_count(node, &error);
            if (timedOut(error))
                noAnswer = true;
            clear(&error);
            for (gint index = count - 1; index >= 0 && budget.allowsCall(); --index) {
                if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, index, &error))
                    stack.append(child);
                clear(&error);
            }
        }
        g_object_unref(node);
    }
    if (found) {
        // The next question for this application's focus starts from it.
        remember(found);
        return {AtspiWorkerThread::element(found), Failure::none};
    }
    return {{}, noAnswer ? Failure::cannotComplete : Failure::noValue};
}

} // namespace OrvoKeyboardHelper
