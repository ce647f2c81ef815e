#pragma once

#include <Services/AccessibilityService.h>
#include <chrono>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEvent AtspiEvent;
typedef struct _AtspiEventListener AtspiEventListener;

namespace OrvoKeyboardHelper {

class AccessibilityCallBudget;

// Which object of an application has the keyboard focus. Focus events keep the object that last gained it,
// trusted only while it still says it is focused and belongs to the application asked about (a GTK 4
// window's object is waited for a moment: it answers a little after the event); without such an object the
// application's tree is searched through what is on screen, and the object found is kept in its place.
// Service thread only.
class AtspiFocusTracker {
public:
    // Follows the desktop's focus events from now on.
    void start();
    // Follows them no more and lets the kept object go.
    void stop();

    // The focused object of `application`, whose calls together stay within `budget`.
    AccessibilityService::FocusedElement focusedElement(AtspiAccessible* application,
                                                        AccessibilityCallBudget& budget);
    // The application of the object that last gained the focus, when it belongs to process `pid`; null
    // otherwise. A GTK 4 window has the focus, and says so, a moment before its application is on the
    // desktop and its objects answer.
    AtspiAccessible* applicationOf(qint64 pid);

private:
    static void focusEvent(AtspiEvent* event, void* data);
    void remember(AtspiAccessible* object);

    AtspiEventListener* m_listener = nullptr;
    AtspiAccessible* m_lastFocused = nullptr;
    std::chrono::steady_clock::time_point m_lastFocusedAt;
};

} // namespace OrvoKeyboardHelper
