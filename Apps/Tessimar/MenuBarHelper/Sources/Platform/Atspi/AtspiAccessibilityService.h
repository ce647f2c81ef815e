#pragma once

#include <Services/AccessibilityService.h>
#include <memory>

namespace OrvoKeyboardHelper {

// The accessibility interface over AT-SPI (libatspi), on the one thread that every service of the process
// shares (AtspiWorkerThread): libatspi's state is the process's and it is not thread-safe, so its calls, its
// D-Bus dispatch (the accessibility bus and every application's connection of its own, see
// AtspiConnectionRouting) and its focus events all run there, never on the main thread. The focused object
// of an application is followed by focus events (AtspiFocusTracker). Offsets are converted between AT-SPI's
// characters and UTF-16 here and nowhere else (AtspiTextOffsets). A call that got no answer in time is logged
// ("AT-SPI call timed out").
class AtspiAccessibilityService final : public AccessibilityService {
public:
    AtspiAccessibilityService();
    ~AtspiAccessibilityService() override;

    static AtspiAccessibilityService& shared();

    bool isTrusted() override;
    void setMessagingTimeout(std::chrono::milliseconds timeout) override;
    void enableAccessibility() override;
    // Whether the desktop's accessibility flag is on, so that applications expose their trees.
    bool isAccessibilityEnabled();

    AccessibleElement applicationElement(qint64 processIdentifier) override;
    std::optional<QString> toolkitName(const AccessibleElement& application) override;
    FocusedElement focusedElement(const AccessibleElement& application) override;
    FocusedElement focusedWindow(const AccessibleElement& application) override;
    AccessibleElement menuBar(const AccessibleElement& application) override;

    std::optional<QString> role(const AccessibleElement& element) override;
    bool isSecure(const AccessibleElement& element) override;
    bool isTerminal(const AccessibleElement& element) override;
    std::optional<QString> value(const AccessibleElement& element) override;
    std::optional<QString> title(const AccessibleElement& element) override;
    std::optional<QString> description(const AccessibleElement& element) override;
    std::optional<Range> selectedRange(const AccessibleElement& element) override;
    std::optional<QString> selectedText(const AccessibleElement& element) override;
    std::optional<QString> stringForRange(const AccessibleElement& element, Range range) override;
    std::optional<qint64> numberOfCharacters(const AccessibleElement& element) override;
    std::optional<QString> domIdentifier(const AccessibleElement& element) override;
    std::optional<QString> domClassList(const AccessibleElement& element) override;
    bool hasEditableAncestor(const AccessibleElement& element) override;
    std::optional<bool> isSelectedTextSettable(const AccessibleElement& element) override;
    std::optional<bool> isValueSettable(const AccessibleElement& element) override;
    std::optional<bool> setSelectedText(const AccessibleElement& element, const QString& text) override;

    AccessibleElement parent(const AccessibleElement& element) override;
    QList<AccessibleElement> children(const AccessibleElement& element) override;
    bool isHidden(const AccessibleElement& element) override;
    std::optional<bool> isEnabled(const AccessibleElement& element) override;
    std::optional<QString> menuItemCommandCharacter(const AccessibleElement& element) override;

protected:
    void post(std::function<void()> work) override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace OrvoKeyboardHelper
