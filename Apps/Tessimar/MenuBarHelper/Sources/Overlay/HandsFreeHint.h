#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <Models/OverlayPresentation.h>
#include <functional>
#include <memory>

namespace TessimarCore {
class ShortcutConfiguration;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

// The hands-free hint of a long hold-to-talk recording: at most three counted showings, none once the user
// has recorded hands-free; it shows for 4 s. A microphone notice on screen keeps it waiting, and one that
// appears over it displaces it; it comes back once the notice has gone. Main thread.
class HandsFreeHint final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShown READ isShown NOTIFY shownChanged)

public:
    static inline const QString shownCountKey = QStringLiteral("OrvoKeyboard.HandsFreeHintShownCount");
    static inline const QString hasUsedHandsFreeKey = QStringLiteral("OrvoKeyboard.HasUsedHandsFree");

    // The label of the first hands-free shortcut the hint names ("Right Ctrl + Space" for the default).
    static QString shortcutLabel(const TessimarCore::ShortcutConfiguration& configuration);

    // `overlay` is the presentation the hint belongs to and outlives it; `layoutChanged` runs when the hint
    // appears or goes.
    HandsFreeHint(const OverlayPresentation& overlay, std::function<void()> layoutChanged,
                  QObject* parent = nullptr);

    bool isShown() const { return m_shown; }
    // Notifies only on a change.
    void setShown(bool value);
    const std::shared_ptr<QTimer>& dismissTimer() const { return m_dismissTimer; }
    // A hint waits behind the microphone notice on screen; it had been counted when the notice displaced it.
    bool pendingBehindNotice() const { return m_pendingBehindNotice; }
    bool queuedWasAlreadyCounted() const { return m_queuedWasAlreadyCounted; }

    // At the fifteenth second of a recording: shows the hint when it is due, or queues it behind a notice.
    void showIfNeeded();
    void dismiss();
    // A hint waiting behind a microphone notice no longer comes back.
    void forgetQueued();
    // A microphone notice appears: a shown hint steps aside and waits, already counted, behind it.
    void stepAsideForNotice();
    // The notice went: a waiting hint comes back if it is still due.
    void noticeDidClear();

Q_SIGNALS:
    void shownChanged();

private:
    // Hands-free enabled, a hold-to-talk recording, never used hands-free, at most `highestShownCount`
    // counted showings so far.
    bool isEligible(qint64 highestShownCount) const;
    void display(qint64 shownCount, bool incrementCount);
    void stopDismissTimer();

    const OverlayPresentation& m_overlay;
    std::function<void()> m_layoutChanged;
    bool m_shown = false;
    std::shared_ptr<QTimer> m_dismissTimer;
    bool m_pendingBehindNotice = false;
    bool m_queuedWasAlreadyCounted = false;
};

} // namespace OrvoKeyboardHelper
