#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <Services/AccessibleElement.h>
#include <chrono>
#include <optional>

namespace OrvoKeyboardHelper {

class AccessibilityService;

// Reads an accessible insertion back from its field: the caret must sit right after the text and the text
// before it must read as inserted, or the field must hold the text once more than before (an application
// may apply the text first and move its caret later, or never). A read that could not read (no caret, no
// text) is told apart from one that read something else, and a field that reads exactly as before the
// insertion from one that changed otherwise.
class InsertionReadBack {
public:
    enum class Status { matches, differs, unchanged, unreadable };
    struct Result {
        Status status = Status::unreadable;
        // Why it did not match, for the log.
        QString message;
    };

    // What reading again came to: the last read, and the status of the last read that got an answer
    // (none when no read could read).
    struct Waited {
        Result last;
        std::optional<Status> lastAnswered;
    };

    // How long an insertion the application reported done is read again until the text shows.
    static constexpr std::chrono::milliseconds bound{1000};

    // On the service's thread. `before`: the field's text before the insertion, when it could be read.
    static Result read(AccessibilityService& service, const AccessibleElement& element, const QString& text,
                       const std::optional<QString>& before);

    // Main thread: reads again, at growing pauses, from `first` (the read right after the application's
    // answer) until the text shows or the bound passes, or, when `endWhenUnchanged`, as soon as a read
    // finds the field as it was before. Nothing when `guard` went meanwhile.
    static QCoro::Task<std::optional<Waited>> awaitText(AccessibilityService& service,
                                                        AccessibleElement element, QString text,
                                                        std::optional<QString> before, Result first,
                                                        bool endWhenUnchanged, QPointer<QObject> guard);
};

} // namespace OrvoKeyboardHelper
