#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <Models/PasteboardSnapshot.h>
#include <chrono>
#include <memory>
#include <optional>

namespace CommonKit {
template <typename T>
class Completion;
} // namespace CommonKit

namespace OrvoKeyboardHelper {

class X11ClipboardOwner;
class X11Connection;

// The primary selection that a paste into xterm and its kin borrows from the user (Shift+Insert pastes it),
// with the first cut buffer, which those terminals paste instead when nobody holds the selection (xterm
// keeps what is selected in it there too). The terminal reads when it gets to the keys, which may be
// seconds late: until the program the keys went to has read the dictation, both hold the dictation or
// nothing, and the user's selection and cut buffer come back only after that read. A read is that
// program's when its X client reads, whichever window it reads through (xterm reads with its own window,
// Qt and GTK programs through a requestor window of their toolkit's on the root); no other client's read
// counts (a clipboard manager, our own snapshot of it), nor any where the keys go to no window. A read
// that has not come within its bound may still come, so the selection is then given up with no owner and
// the cut buffer stays empty, rather than handing the user's earlier selection to that read (with its line
// break, it would run as a command). One text at a time: while a paste's read is awaited the selection is
// not lent again, since the terminal would give both reads whatever the selection holds when it gets to
// them. Main thread; reads display connections of its own.
class X11PrimarySelectionLoan : public QObject {
    Q_OBJECT

public:
    // The largest cut buffer of the user's that a paste takes away and puts back.
    static constexpr long cutBufferBound = 64L << 20;

    explicit X11PrimarySelectionLoan(QObject* parent = nullptr);
    ~X11PrimarySelectionLoan() override;

    // Holds `text` in the primary selection for a paste into the window that has the keyboard focus now,
    // whose keys go out next; their program may read it from then on. `saved`: the user's selection as read
    // before (nothing when it could not be read). False when the display refused the selection, or while
    // an earlier paste's read is still awaited.
    bool lend(const QString& text, const std::optional<PasteboardSnapshot>& saved);
    // The keys went out: the user's selection comes back once their program has read ours (at once when
    // it already has), or is given up when it has not read within `bound`.
    void returnOnceRead(std::chrono::milliseconds bound);
    // No keys went out: the user's selection comes back now.
    void returnNow();
    // The end of the loan under way: true once the user's selection came back, false once it was given up.
    // Nothing while no text is lent.
    std::shared_ptr<CommonKit::Completion<bool>> loanEnd() const;

Q_SIGNALS:
    // The loan ended: the user's selection is back (`restored`), or was given up (no read in time, or
    // another program took the selection first).
    void ended(bool restored);

private:
    struct CutBuffer {
        unsigned long type = 0;
        int format = 8;
        QByteArray bytes;
    };
    struct Loan {
        // Tells the loan a late notice of the owner belongs to.
        quint64 number = 0;
        std::optional<PasteboardSnapshot> saved;
        std::optional<CutBuffer> cutBuffer;
        // The X client of the window the keys went to; 0 when they go to none.
        unsigned long reader = 0;
        // Its process; -1 when the display cannot tell.
        qint64 readerProcess = -1;
        // The keys of an earlier paste, given up unread, may still read before this paste's.
        bool afterUnreadKeys = false;
        std::shared_ptr<CommonKit::Completion<bool>> end;
    };

    void onRead(quint64 loan);
    void onLost(quint64 loan);
    // `read`: the paste's read came; otherwise no keys went out.
    void giveBack(bool read);
    void giveUp();
    void end(const Loan& loan, bool restored);
    std::optional<CutBuffer> takeCutBuffer();
    void putCutBufferBack(const CutBuffer& cutBuffer);
    unsigned long keyboardClient();
    unsigned long clientOf(unsigned long window);
    qint64 processOf(unsigned long client);

    std::unique_ptr<X11Connection> m_connection;
    X11ClipboardOwner* m_owner = nullptr;
    QTimer m_bound;
    std::optional<Loan> m_loan;
    quint64 m_loans = 0;
    // The clients that a paste was given up unread for since they last read one, with their process: its
    // keys may still be on their way.
    QHash<unsigned long, qint64> m_unreadKeys;
    // Whether the display names the client of a window (X-Resource 1.2).
    bool m_namesClients = false;
};

} // namespace OrvoKeyboardHelper
