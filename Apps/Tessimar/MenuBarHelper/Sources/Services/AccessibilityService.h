#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>

#include <Services/AccessibleElement.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace OrvoKeyboardHelper {

// The accessibility interface of the desktop: the front application's focused element, its text, its
// selection and caret, its place in the tree, and the application's menu bar. Roles are named the way
// the rest of the helper knows them ("AXTextField", "AXTextArea", "AXMenuItem", ...). Offsets and lengths
// are UTF-16 code units. A secure (password) field never yields its text.
//
// Every call but run() must be made on the service's own thread; run() takes work there and resumes the
// caller on its thread with the result.
class AccessibilityService {
public:
    // A selection or caret: `length` 0 is a caret at `location`.
    struct Range {
        qint64 location = 0;
        qint64 length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    enum class Failure { none, noValue, cannotComplete, failed };
    // The focused element or window of an application.
    struct FocusedElement {
        AccessibleElement element;
        // Why there is no element; cannotComplete when the application did not answer in time.
        Failure failure = Failure::none;
    };

    virtual ~AccessibilityService() = default;

    template <typename Work>
    QCoro::Task<std::invoke_result_t<Work>> run(Work work) {
        using Result = std::invoke_result_t<Work>;
        using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
        auto promise = std::make_shared<QPromise<Value>>();
        QFuture<Value> future = promise->future();
        promise->start();
        post([promise, work = std::move(work)]() mutable {
            if constexpr (std::is_void_v<Result>) {
                work();
                promise->addResult(Value{});
            } else {
                promise->addResult(work());
            }
            promise->finish();
        });
        if constexpr (std::is_void_v<Result>)
            co_await future;
        else
            co_return co_await future;
    }

    // Whether the accessibility interface can be used at all.
    virtual bool isTrusted() = 0;
    // How long one call may wait for the application that answers it.
    virtual void setMessagingTimeout(std::chrono::milliseconds timeout) = 0;
    // Turns on the desktop's accessibility flag when it is off, so that applications expose their trees.
    virtual void enableAccessibility() = 0;

    virtual AccessibleElement applicationElement(qint64 processIdentifier) = 0;
    // The name of the toolkit that draws the application ("Qt", "GTK", "Gecko", "Chromium"); nothing
    // when it says none.
    virtual std::optional<QString> toolkitName(const AccessibleElement& application) = 0;
    virtual FocusedElement focusedElement(const AccessibleElement& application) = 0;
    virtual FocusedElement focusedWindow(const AccessibleElement& application) = 0;
    virtual AccessibleElement menuBar(const AccessibleElement& application) = 0;

    virtual std::optional<QString> role(const AccessibleElement& element) = 0;
    virtual bool isSecure(const AccessibleElement& element) = 0;
    // A terminal's screen, whose text is its program's output rather than editable text.
    virtual bool isTerminal(const AccessibleElement& element) = 0;
    virtual std::optional<QString> value(const AccessibleElement& element) = 0;
    virtual std::optional<QString> title(const AccessibleElement& element) = 0;
    virtual std::optional<QString> description(const AccessibleElement& element) = 0;
    // Nothing when the caret or the selection could not be read.
    virtual std::optional<Range> selectedRange(const AccessibleElement& element) = 0;
    virtual std::optional<QString> selectedText(const AccessibleElement& element) = 0;
    // Nothing when the text could not be read; a text shorter than the range when the field ends before it.
    virtual std::optional<QString> stringForRange(const AccessibleElement& element, Range range) = 0;
    virtual std::optional<qint64> numberOfCharacters(const AccessibleElement& element) = 0;
    virtual std::optional<QString> domIdentifier(const AccessibleElement& element) = 0;
    virtual std::optional<QString> domClassList(const AccessibleElement& element) = 0;
    virtual bool hasEditableAncestor(const AccessibleElement& element) = 0;
    // Whether the selection and the value can be set; nothing when the element could not be asked.
    virtual std::optional<bool> isSelectedTextSettable(const AccessibleElement& element) = 0;
    virtual std::optional<bool> isValueSettable(const AccessibleElement& element) = 0;
    // Replaces the selection (or inserts at the caret) and leaves the caret after the text. True when the
    // application reported it done, false when it refused or nothing was written; nothing when it did not
    // answer once the field may have changed (the text may or may not be in).
    virtual std::optional<bool> setSelectedText(const AccessibleElement& element, const QString& text) = 0;

    virtual AccessibleElement parent(const AccessibleElement& element) = 0;
    virtual QList<AccessibleElement> children(const AccessibleElement& element) = 0;
    virtual bool isHidden(const AccessibleElement& element) = 0;
    virtual std::optional<bool> isEnabled(const AccessibleElement& element) = 0;
    // The menu item's shortcut letter ("V" for Ctrl+V); nothing without one.
    virtual std::optional<QString> menuItemCommandCharacter(const AccessibleElement& element) = 0;

protected:
    virtual void post(std::function<void()> work) = 0;
};

} // namespace OrvoKeyboardHelper
