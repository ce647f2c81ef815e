#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <Models/PasteboardSnapshot.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
union _XEvent;

namespace OrvoKeyboardHelper {

class X11Connection;

// Holds an X selection with contents given target by target and hands each requestor exactly the bytes,
// property type and format recorded for that target, large ones through INCR. The toolkit's clipboard
// cannot do that: it derives its targets from MIME types, so a snapshot of another program's clipboard
// would come back with targets added, renamed or emptied (UTF8_STRING without text/plain is refused).
// Main thread; reads a display connection of its own.
class X11ClipboardOwner : public QObject {
    Q_OBJECT

public:
    // A transfer whose requestor stops taking chunks is given up after this long.
    static constexpr std::chrono::milliseconds transferTimeout{5000};
    // A MULTIPLE request naming more pairs of target and property than this is refused whole: each pair
    // costs a write, and a requestor may name millions.
    static constexpr unsigned long multiplePairsLimit = 1024;
    // Monotonic time, which a transfer's idleness is measured on.
    using Clock = std::function<std::chrono::milliseconds()>;
    static std::chrono::milliseconds steadyTime();

    // `selectionName` such as "CLIPBOARD"; `displayName` empty: $DISPLAY.
    explicit X11ClipboardOwner(const QByteArray& selectionName, const QByteArray& displayName = {},
                               QObject* parent = nullptr, Clock clock = steadyTime);
    ~X11ClipboardOwner() override;

    // A text under every target programs paste text from (STRING and TEXT in Latin-1, as toolkits serve
    // them), marked for clipboard managers and history tools not to keep.
    static QList<PasteboardSnapshot::Representation> secretText(const QString& text);

    // Takes the selection with these contents, at the server's time now (a time older than another
    // client's ownership would be refused); false when the display refused it all the same.
    bool own(const QList<PasteboardSnapshot::Representation>& contents);
    // Leaves the selection with no owner, whoever holds it, at the server's time now.
    void clear();
    // Whether the selection is still ours (nobody took it since), with every notice up to now read.
    bool owns();
    // Gives the selection up, leaving it without an owner; not when another client took it since.
    void release();
    // Answers no request from now on, also one read in the batch being answered, until the selection is
    // owned again, cleared or released: for a holder whose contents served one read only.
    void withhold() { m_withheld = true; }
    // The bytes held for a target while the selection is ours.
    std::optional<QByteArray> data(const QString& target) const;
    // Every target held while the selection is ours; none otherwise.
    QList<PasteboardSnapshot::Representation> contents() const { return m_contents; }

    enum class HandOver { saved, refused, timedOut, noManager, notOwned };
    // Hands the contents to the desktop's clipboard manager (the owner of CLIPBOARD_MANAGER) through its
    // SAVE_TARGETS conversion, so that they outlive this program, as toolkits do when a program ends.
    // Blocks the calling thread, answering the manager's reads meanwhile, until the manager answers or
    // `bound` passes.
    HandOver handOverToClipboardManager(std::chrono::milliseconds bound);

Q_SIGNALS:
    // Another client took the selection.
    void lost();
    // A requestor (its window) was handed the bytes of a target we hold, or the start of their transfer;
    // not for the list of targets or the ownership time.
    void delivered(unsigned long requestor);

private:
    struct Transfer {
        unsigned long requestor = 0;
        unsigned long property = 0;
        unsigned long type = 0;
        int format = 8;
        QByteArray bytes;
        qsizetype offset = 0;
        std::chrono::milliseconds lastActivity{0};
    };

    void readEvents();
    void handle(const _XEvent& event);
    void answer(const void* request);
    bool sendTarget(unsigned long requestor, unsigned long property, unsigned long target);
    void continueTransfer(unsigned long window, unsigned long property);
    void dropStalledTransfers();
    void giveUpAll(const QString& reason);
    QString whereStalled(const Transfer& transfer);
    unsigned long serverTime();
    unsigned long atom(const char* name) const;

    Clock m_clock;
    std::unique_ptr<X11Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_stallTimer;
    unsigned long m_window = 0;
    unsigned long m_selection = 0;
    unsigned long m_time = 0;
    bool m_owned = false;
    bool m_withheld = false;
    qsizetype m_chunkBytes = 0;
    QList<PasteboardSnapshot::Representation> m_contents;
    QList<Transfer> m_transfers;
};

} // namespace OrvoKeyboardHelper
