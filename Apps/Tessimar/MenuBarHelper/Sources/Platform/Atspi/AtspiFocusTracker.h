#pragma once

#include <Services/AccessibilityService.h>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEvent AtspiEvent;
typedef struct _AtspiEventListener AtspiEventListener;

namespace OrvoKeyboardHelper {

class AccessibilityCallBudget;

// Which object of an application has the keyboard focus. Focus events keep the object that last gained it,
// trusted only while it still says it is focused and belongs to the application asked about; without such
// an object the application's tree is searched, and the object found is kept in its place. Service thread
// only.
class AtspiFocusTracker {
public:
    // Follows the desktop's focus events from now on.
    void start();
    // Follows them no more and lets the kept object go.
    void stop();

    // The focused object of `application`, whose calls together stay within `budget`.
    AccessibilityService::FocusedElement focusedElement(AtspiAccessible* application,
                                                        AccessibilityCallBudget& budget);

private:
    static void focusEvent(AtspiEvent* event, void* data);
    void remember(AtspiAccessible* object);

    AtspiEventListener* m_listener = nullptr;
    AtspiAccessible* m_lastFocused = nullptr;
};

} // namespace OrvoKeyboardHelper
