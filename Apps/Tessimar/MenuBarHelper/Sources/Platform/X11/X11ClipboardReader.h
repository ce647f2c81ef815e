#pragma once

#include <QByteArray>
#include <QString>

#include <Models/PasteboardSnapshot.h>
#include <optional>

struct _XDisplay;

namespace OrvoKeyboardHelper {

// Reads an X selection ("CLIPBOARD") whole, target by target, on a display connection of its own, before
// a deadline on the monotonic clock. It blocks the calling thread, which therefore must not be the one
// that answers for this program's own clipboard (the main thread). The change count is the selection's
// owner window and the time it took ownership (its TIMESTAMP target; the window alone for an owner that
// does not offer it), 0 with no owner; the clipboard watcher counts the same way from XFixes notices.
class X11ClipboardReader {
public:
    // Why a read gave up, for the log of whoever gives up the snapshot.
    enum class Failure {
        noDisplay,
        deadline,
        ownerChanged,
        conversionRefused,
        tooLarge,
        connectionBroken,
    };
    // A snapshot, or without one the failure that kept it from being taken.
    struct Result {
        std::optional<PasteboardSnapshot> snapshot;
        Failure failure = Failure::deadline;
    };

    // What a read does with a large (INCR) transfer under way when its deadline passes or the transfer
    // outgrows the limit. An owner that serves one transfer at a time (xclip) answers nobody again after
    // one was left half done: the read whose snapshot goes back after a paste takes the transfer to its end
    // while the owner keeps sending (never past a second of silence, nor 30 s past the deadline), and still
    // gives nothing; every other read gives up at its own deadline.
    enum class UnfinishedTransfer { giveUp, finish };

    // Every target the owner offers, with its bytes, type and format, large ones through INCR; targets
    // with the same bytes share them. Nothing on a limit, a target the owner refuses, a change of owner
    // during the read or the deadline. No more of a property is asked for than the limit leaves.
    static Result read(const QString& selectionName, double deadline,
                       UnfinishedTransfer unfinished = UnfinishedTransfer::giveUp);
    // The current owner and its ownership time as a change count; nothing when the owner does not answer
    // by the deadline. Events of other kinds stay queued on `display` for its own reader.
    static std::optional<qint64> changeCount(_XDisplay* display, const QString& selectionName,
                                             double deadline);
    static qint64 changeCount(unsigned long owner, unsigned long timestamp);
    // Seconds on CLOCK_MONOTONIC, the clock of every snapshot deadline.
    static double uptime();
    static QString describe(Failure failure);
};

} // namespace OrvoKeyboardHelper
