#include "ClipboardCopyButton.h"

#include <QCoreApplication>
#include <QTimer>

namespace OrvoKeyboardHelper {

ClipboardCopyButton::ClipboardCopyButton(std::function<void()> onCopy, std::function<void()> onDismiss,
                                         QObject* parent)
    : QObject(parent)
    , m_onCopy(std::move(onCopy))
    , m_onDismiss(std::move(onDismiss)) {}

void ClipboardCopyButton::setHovering(bool hovering) {
    if (m_isHovering == hovering)
        return;
    m_isHovering = hovering;
    Q_EMIT isHoveringChanged();
}

void ClipboardCopyButton::press() {
    if (m_isCopied)
        return;
    m_isCopied = true;
    Q_EMIT isCopiedChanged();
    // Scheduled on the application, not on this button: the popup (and the button) may be gone by then.
    QTimer::singleShot(dismissDelay, QCoreApplication::instance(), [dismiss = m_onDismiss] {
        if (dismiss)
            dismiss();
    });
    // Last, from a copy: the copy closes the popup, which may delete this button.
    const std::function<void()> copy = m_onCopy;
    if (copy)
        copy();
}

} // namespace OrvoKeyboardHelper
