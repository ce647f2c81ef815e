#pragma once

#include <QHash>
#include <QObject>

#include <Services/Pasteboard.h>
#include <memory>

class QSocketNotifier;

namespace OrvoKeyboardHelper {

class X11ClipboardOwner;
class X11Connection;
class X11PrimarySelectionLoan;

// The CLIPBOARD selection, through an owner of our own that takes it at the server's time now (the
// toolkit's clipboard takes it at the time of the last event the toolkit read, which the server refuses
// when another program took the clipboard since) and serves our text under the targets programs paste
// from, or a snapshot of the user's clipboard with every target exactly as it was read. The PRIMARY
// selection that a terminal's paste borrows goes through its loan, which gives it back once the terminal
// has read the paste. The clipboard's change count is the owner window and ownership time, followed
// through XFixes selection notices on a connection of its own, so that a copy by any client changes it,
// and counted the way the snapshot read counts it.
class X11Pasteboard final : public QObject, public Pasteboard {
    Q_OBJECT

public:
    explicit X11Pasteboard(QObject* parent = nullptr);
    ~X11Pasteboard() override;

    static X11Pasteboard& shared();
    // The process's pasteboard when something made it; nothing otherwise.
    static X11Pasteboard* sharedIfMade();

    qint64 changeCount() override;
    void clear() override;
    bool setString(const QString& text) override;
    std::optional<QString> string() override;
    bool writeItems(const PasteboardSnapshot& snapshot) override;
    std::optional<PasteboardSnapshot> snapshotWithoutReading() override;
    bool ownsContents() override;
    bool setPrimarySelectionString(const QString& text,
                                   const std::optional<PasteboardSnapshot>& saved) override;
    std::shared_ptr<CommonKit::Completion<bool>> primarySelectionLoan() override;
    void returnPrimarySelectionOnceRead(std::chrono::milliseconds bound) override;
    void restorePrimarySelection() override;
    std::optional<PasteboardSnapshot> readSnapshot(std::chrono::steady_clock::time_point deadline) override;
    std::optional<PasteboardSnapshot>
    readPrimarySelectionSnapshot(std::chrono::steady_clock::time_point deadline) override;
    // The process whose selection the primary selection holds, through the X-Resource extension, which
    // names the process of every local client; nothing when nobody holds it or the display cannot tell.
    std::optional<qint64> primarySelectionOwnerProcess();
    // Through XFixes notices since this was made.
    std::optional<unsigned long> primarySelectionTakenAt(qint64 process) override;
    // What our own owner serves: the user's restored clipboard, or a dictation left on it.
    bool handOverToClipboardManager(std::chrono::milliseconds bound) override;

Q_SIGNALS:
    void changed();
    // The primary selection a paste lent came back to the user (`restored`), or was given up.
    void primarySelectionReturned(bool restored);

private:
    // Takes in every notice the server sent up to now.
    void catchUp();
    void readNotices();
    void notePrimaryTake(qint64 process, unsigned long time);

    std::unique_ptr<X11Connection> m_connection;
    X11ClipboardOwner* m_owner = nullptr;
    X11PrimarySelectionLoan* m_primarySelection = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    int m_fixesEvent = -1;
    unsigned long m_selection = 0;
    unsigned long m_primary = 0;
    // Each process's last take of the primary selection, on the display's clock; the few most recent ones.
    QHash<qint64, unsigned long> m_primaryTakes;
    qint64 m_changeCount = 0;
};

} // namespace OrvoKeyboardHelper
