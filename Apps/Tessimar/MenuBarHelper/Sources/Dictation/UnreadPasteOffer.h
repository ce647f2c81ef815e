#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace TessimarCore {
class AppStateMachine;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

class OverlayPresenter;
class TextInserter;

// The texts of pastes into a terminal that were given up unread (the terminal did not read them in time):
// each went in nowhere, and is offered as the copy prompt offers a text that could not go in, once the
// overlay is free (no dictation under way, no other popup), so that it hides nothing and nothing hides it.
// Main thread.
class UnreadPasteOffer final : public QObject {
    Q_OBJECT

public:
    using Present = std::function<void(const QString& text)>;

    // `overlay` and `stateMachine` outlive the offer.
    UnreadPasteOffer(OverlayPresenter& overlay, TessimarCore::AppStateMachine& stateMachine, Present present);

    // Takes the unread pastes of `inserter` from now on, in place of an earlier inserter's.
    void watch(TextInserter* inserter);
    void offer(const QString& text);

private:
    void presentWhenFree();

    OverlayPresenter& m_overlay;
    TessimarCore::AppStateMachine& m_stateMachine;
    Present m_present;
    QPointer<TextInserter> m_inserter;
    QMetaObject::Connection m_unread;
    QStringList m_pending;
};

} // namespace OrvoKeyboardHelper
