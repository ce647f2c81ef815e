#pragma once

#include <QString>

#include <Models/FrontmostApplication.h>
#include <Models/PasteFallbackDecision.h>
#include <Services/AccessibleElement.h>
#include <optional>

namespace OrvoKeyboardHelper {
class AccessibilityService;
}

namespace OrvoKeyboardHelper::AccessibleTreeOffPolicy {

// Chromium, and every program built on it, registers on the accessibility bus with empty windows until
// it believes a screen reader runs, and nothing short of one (the desktop's screen-reader flag, which
// would start a screen reader for the whole session) turns its tree on: its focused field is never
// known. The X input focus is in its window all the same, so a paste reaches the field the user dictated
// from; the skip for a browser whose focused element is unknown is kept for a tree that is on.

// The paste decision for such an application: the keys go to it.
inline const PasteFallbackDecision pasteDecision{true, QStringLiteral("accessible_tree_off")};

// Whether the application's toolkit keeps its tree off: it says it is Chromium, or its window's class
// (or desktop entry) is that of a Chromium-based program.
bool isChromiumBased(const std::optional<QString>& toolkitName, const FrontmostApplication& front);

// On the service's thread: whether `front` is such a program and its tree is empty (no window of it
// holds anything, or it is not on the bus at all). `application` is its element, empty when none.
bool keepsTreeOff(AccessibilityService& service, const AccessibleElement& application,
                  const FrontmostApplication& front);

} // namespace OrvoKeyboardHelper::AccessibleTreeOffPolicy
