#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <Models/FrontmostApplication.h>
#include <Models/PasteboardSnapshot.h>
#include <chrono>
#include <optional>

namespace OrvoKeyboardHelper {

class Pasteboard;

// The primary selection that a terminal's Shift+Insert pastes, lent for one paste at a time: a terminal
// gives every read whatever the selection holds when it gets to the keys, so a paste's keys wait while an
// earlier paste's text is still there for its read. The user's selection is read once that wait is over,
// and a paste whose text was given up unread (its read did not come in time, or another program took the
// selection first) is told of, since the text went in nowhere. Main thread.
class PrimarySelectionPaste final : public QObject {
    Q_OBJECT

public:
    // What a paste's turn found: the user's selection (nothing when it could not be read within the
    // budget) and how long it waited for earlier reads.
    struct Turn {
        std::optional<PasteboardSnapshot> saved;
        std::chrono::steady_clock::duration held{};
    };

    // `front`: the application the keys go to.
    PrimarySelectionPaste(Pasteboard& pasteboard, FrontmostApplication::Provider front,
                          QObject* parent = nullptr);

    // Waits until no earlier paste's text is lent, then reads the user's selection within `readBudget`;
    // nothing when another application came to the front while the keys waited. No suspension lies
    // between its end and the lend that follows it.
    QCoro::Task<std::optional<Turn>> awaitTurn(std::chrono::milliseconds readBudget);
    // Lends the selection to `text` for the paste whose turn it is; false when refused.
    bool lend(const QString& text, const Turn& turn);
    // The paste's keys went out (`sent`): the user's selection comes back once the terminal has read
    // `text`, or is given up at `bound`. Otherwise it comes back now.
    void keysSent(bool sent, const QString& text, std::chrono::milliseconds bound);

Q_SIGNALS:
    // A paste's text was given up unread.
    void unread(const QString& text);

private:
    Pasteboard& m_pasteboard;
    FrontmostApplication::Provider m_front;
};

} // namespace OrvoKeyboardHelper
