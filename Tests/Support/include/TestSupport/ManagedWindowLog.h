#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

struct _XDisplay;
class QSocketNotifier;

namespace TestSupport {

// The top-level windows the window manager manages on a display (its _NET_CLIENT_LIST), as they come and
// go: a window is in the list from its mapping to its unmapping, so a short showing is seen as a pair of
// entries even when it lasted less than any poll would. Needs a window manager on the display (openbox
// of PrivateXDisplay); reads a connection of its own while the event loop runs.
class ManagedWindowLog : public QObject {
    Q_OBJECT

public:
    // `displayName` empty: $DISPLAY.
    explicit ManagedWindowLog(const QString& displayName = {}, QObject* parent = nullptr);
    ~ManagedWindowLog() override;

    bool isConnected() const { return m_display != nullptr; }
    // "mapped <title>" and "unmapped <title>", in order, since construction or the last clear().
    QStringList entries() const { return m_entries; }
    // The entries about windows of this title.
    QStringList entries(const QString& title) const;
    void clear() { m_entries.clear(); }
    bool isShown(const QString& title) const;
    // Asks the window manager to close the shown window of this title, as its close button does; false when
    // none is shown.
    bool close(const QString& title);
    // Asks the window manager to activate (raise and focus) the shown window of this title, as a taskbar
    // does; false when none is shown.
    bool activate(const QString& title);
    // Asks the window manager to minimise the shown window of this title, as its minimise button does;
    // false when none is shown.
    bool minimize(const QString& title);
    // Whether the shown window of this title is minimised (the window manager marks it hidden).
    bool isMinimized(const QString& title) const;

private:
    // Sends the window manager the client message `message` about the shown window of `title`.
    bool request(const QString& title, const char* message, long first, long second);
    void readEvents();
    void refresh();
    QString titleOf(unsigned long window) const;

    _XDisplay* m_display = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    unsigned long m_clientList = 0;
    // The managed windows now, with their titles.
    QHash<unsigned long, QString> m_windows;
    QStringList m_entries;
};

} // namespace TestSupport
