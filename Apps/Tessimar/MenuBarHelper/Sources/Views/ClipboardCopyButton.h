#pragma once

#include <QObject>

#include <chrono>
#include <functional>

namespace OrvoKeyboardHelper {

// The copy button of the clipboard and voice-edit popups. The first press copies and, 0.4 s later, closes
// the popup; later presses do nothing. The closing is not tied to the button: it runs once even when the
// copy has already closed or replaced the popup (and with it this button), so the owner's dismiss action
// must accept being called with nothing shown.
class ClipboardCopyButton : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCopied READ isCopied NOTIFY isCopiedChanged)
    Q_PROPERTY(bool isHovering READ isHovering WRITE setHovering NOTIFY isHoveringChanged)

public:
    static constexpr std::chrono::milliseconds dismissDelay{400};

    ClipboardCopyButton(std::function<void()> onCopy, std::function<void()> onDismiss,
                        QObject* parent = nullptr);

    bool isCopied() const { return m_isCopied; }
    bool isHovering() const { return m_isHovering; }
    void setHovering(bool hovering);

    Q_INVOKABLE void press();

Q_SIGNALS:
    void isCopiedChanged();
    void isHoveringChanged();

private:
    std::function<void()> m_onCopy;
    std::function<void()> m_onDismiss;
    bool m_isCopied = false;
    bool m_isHovering = false;
};

} // namespace OrvoKeyboardHelper
