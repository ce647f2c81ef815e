#pragma once

#include <QString>

#include <Models/PasteboardSnapshot.h>
#include <chrono>
#include <memory>
#include <optional>

namespace CommonKit {
template <typename T>
class Completion;
} // namespace CommonKit

namespace OrvoKeyboardHelper {

// The desktop's general clipboard as the inserter and the collector use it. Main thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Changes whenever anybody puts something on the clipboard or it is emptied; equal counts mean nobody
    // touched it in between.
    virtual qint64 changeCount() = 0;
    virtual void clear() = 0;
    // Puts the text on the clipboard, marked secret for clipboard managers; false when refused.
    virtual bool setString(const QString& text) = 0;
    // The clipboard's plain text; nothing when it holds none.
    virtual std::optional<QString> string() = 0;
    // Puts a snapshot's items back; an empty snapshot empties the clipboard. False when refused.
    virtual bool writeItems(const PasteboardSnapshot& snapshot) = 0;
    // The user's clipboard where it is known without reading it, with the current change count: empty
    // when nobody holds it, the items writeItems() put back while they are still on it. Nothing otherwise.
    virtual std::optional<PasteboardSnapshot> snapshotWithoutReading() = 0;
    // Whether this program owns what is on the clipboard.
    virtual bool ownsContents() = 0;
    // Also puts the text in the primary selection, which X terminals paste with Shift+Insert, lent by the
    // user: `saved` is their selection as readPrimarySelectionSnapshot() read it before (nothing when it
    // could not be read). Marked secret like the clipboard's. False when refused, and while an earlier
    // paste's text is still lent (see primarySelectionLoan()).
    virtual bool setPrimarySelectionString(const QString& text,
                                           const std::optional<PasteboardSnapshot>& saved) = 0;
    // The end of the paste whose text the primary selection holds until it is read: true once it was
    // read and the user's selection came back (or no keys went out), false once it was given up unread.
    // Nothing while no text is lent. The terminal reads whatever the selection holds when it gets to the
    // keys, so the next paste's keys wait for this end.
    virtual std::shared_ptr<CommonKit::Completion<bool>> primarySelectionLoan() = 0;
    // The keys that paste it went out. The user's selection comes back (while the primary selection still
    // holds ours) once the program they went to has read ours; when it has not read within `bound`, it is
    // given up with no owner instead: a read that comes later gets nothing, never the earlier selection.
    virtual void returnPrimarySelectionOnceRead(std::chrono::milliseconds bound) = 0;
    // No keys went out: the user's selection comes back now, or no owner where the user had no selection
    // or it could not be read.
    virtual void restorePrimarySelection() = 0;
    // The user's clipboard, every target read whole by `deadline`; nothing when it could not be. Any
    // thread: it reads on a connection of its own, so a worker can wait for it while the main thread stays
    // free to answer when the clipboard is ours.
    virtual std::optional<PasteboardSnapshot>
    readSnapshot(std::chrono::steady_clock::time_point deadline) = 0;
    // The same for the primary selection (what a middle click pastes); a snapshot without items when
    // nobody holds one.
    virtual std::optional<PasteboardSnapshot>
    readPrimarySelectionSnapshot(std::chrono::steady_clock::time_point deadline) = 0;
    // The display's time at which `process` last took the primary selection, whether or not it still holds
    // it; nothing when it did not take it since this program watched.
    virtual std::optional<unsigned long> primarySelectionTakenAt(qint64 process) = 0;
    // The program ends: contents this program serves on the clipboard for the user go to the desktop's
    // clipboard manager, which keeps them once we are gone. Blocks up to `bound`; false when nothing was
    // handed over (none ours, no manager, or it did not take them in time).
    virtual bool handOverToClipboardManager(std::chrono::milliseconds bound) = 0;
};

} // namespace OrvoKeyboardHelper
