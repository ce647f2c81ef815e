#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QWindow;

namespace OrvoKeyboard {

class LinkOpenFailureWindow;

// How the main program opens web pages and mail drafts: every link, support mail and download page goes
// through the program's one opener, which has the desktop start its browser or mail program and, when
// none could be started, says so in a message of its own with the address to copy, in front of the
// window the link was pressed in. Opening returns at once; the outcome follows. Main thread.
class LinkOpener : public QObject {
    Q_OBJECT

public:
    // Whether the desktop started a program for the address.
    using Launch = std::function<QCoro::Task<bool>(QUrl)>;
    // Tells the user that nothing could be started for the address; the window is the one the link was
    // pressed in, or none.
    using ShowFailure = std::function<void(const QUrl&, QWindow*)>;

    struct Collaborators {
        // Default: a DesktopLinkLauncher of the opener's own (xdg-open on the PATH).
        Launch launch;
        // Default: a LinkOpenFailureWindow of the opener's own, made at the first failure.
        ShowFailure showFailure;
    };

    // The program's opener, with the defaults; it lives as long as the application object.
    static LinkOpener& shared();

    explicit LinkOpener(Collaborators collaborators = {}, QObject* parent = nullptr);
    ~LinkOpener() override;

    // Opens `url`; when nothing could be started for it, the message names it.
    void open(const QUrl& url);
    // Opens the first of `urls` that opens, trying them in turn (a mail draft, then the web page that
    // also helps); when none opens, the message names the first. Invalid addresses are passed over.
    void openFirst(QList<QUrl> urls);

    // A view model's collaborator that opens through this opener: it answers true at once, since the
    // outcome, a failure included, is this opener's to tell.
    std::function<bool(const QUrl&)> urlOpener();

    // The message's window once one failure has shown it (default ShowFailure only).
    LinkOpenFailureWindow* failureWindow() const { return m_failureWindow.get(); }

Q_SIGNALS:
    // An open() or openFirst() came to its end: `opened` when one address opened, else the message
    // showed `shown`.
    void settled(const QUrl& shown, bool opened);

private:
    QCoro::Task<> openInTurn(QList<QUrl> urls, QPointer<QWindow> origin);
    void showFailure(const QUrl& url, QWindow* origin);

    Launch m_launch;
    ShowFailure m_showFailure;
    std::unique_ptr<LinkOpenFailureWindow> m_failureWindow;
};

} // namespace OrvoKeyboard
