#pragma once

#include <QObject>

#include <Services/Pasteboard.h>
#include <memory>

class QSocketNotifier;

namespace OrvoKeyboardHelper {

class X11Connection;

// The CLIPBOARD selection through QClipboard. Its change count is the owner window and ownership time,
// followed through XFixes selection notices on a connection of its own, so that a copy by any client
// changes it, and counted the way the snapshot child counts it.
class X11Pasteboard final : public QObject, public Pasteboard {
    Q_OBJECT

public:
    explicit X11Pasteboard(QObject* parent = nullptr);
    ~X11Pasteboard() override;

    static X11Pasteboard& shared();

    qint64 changeCount() override;
    void clear() override;
    bool setString(const QString& text) override;
    std::optional<QString> string() override;
    bool writeItems(const PasteboardSnapshot& snapshot) override;
    bool ownsContents() override;

Q_SIGNALS:
    void changed();

private:
    // Takes in every notice the server sent up to now.
    void catchUp();
    void readNotices();

    std::unique_ptr<X11Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;
    int m_fixesEvent = -1;
    unsigned long m_selection = 0;
    qint64 m_changeCount = 0;
};

} // namespace OrvoKeyboardHelper
