#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <Dictation/UnreadPasteOffer.h>
#include <Overlay/OverlayPresenter.h>
#include <Services/TextInserter.h>

namespace OrvoKeyboardHelper {

UnreadPasteOffer::UnreadPasteOffer(OverlayPresenter& overlay, TessimarCore::AppStateMachine& stateMachine,
                                   Present present)
    : m_overlay(overlay)
    , m_stateMachine(stateMachine)
    , m_present(std::move(present)) {
    connect(&m_overlay, &OverlayPresenter::overlayChanged, this, &UnreadPasteOffer::presentWhenFree);
    connect(&m_stateMachine, &TessimarCore::AppStateMachine::statePublished, this,
            &UnreadPasteOffer::presentWhenFree);
}

void UnreadPasteOffer::watch(TextInserter* inserter) {
    if (m_inserter == inserter)
        return;
    disconnect(m_unread);
    m_inserter = inserter;
    if (inserter)
        m_unread = connect(inserter, &TextInserter::pasteUnread, this, &UnreadPasteOffer::offer);
}

void UnreadPasteOffer::offer(const QString& text) {
    m_pending.append(text);
    presentWhenFree();
}

void UnreadPasteOffer::presentWhenFree() {
    if (m_pending.isEmpty() || !m_stateMachine.state().isIdle() || m_overlay.overlay().popup)
        return;
    m_present(m_pending.takeFirst());
}

} // namespace OrvoKeyboardHelper
