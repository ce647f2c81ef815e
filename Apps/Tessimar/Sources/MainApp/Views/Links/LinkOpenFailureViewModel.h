#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace OrvoKeyboard {

// The message that the desktop started no program for a link: that no web browser (for a web page) or no
// mail program (for a mailto: address) could be started, and the address to copy, which is the page's
// address or the bare e-mail address of the mail (without its subject and body). Copy puts the address on
// the clipboard and the button then reads "Copied" until another link's message shows. Main thread.
class LinkOpenFailureViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isMail READ isMail NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY changed)
    Q_PROPERTY(QString closeTitle READ closeTitle CONSTANT)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)

public:
    using QObject::QObject;

    // The address a user copies for `url`: a mailto: address's recipient, else the whole address.
    static QString shownAddress(const QUrl& url);

    // Shows the message for `url`.
    void show(const QUrl& url);
    QUrl url() const { return m_url; }

    bool isMail() const;
    QString title() const;
    QString message() const;
    QString address() const { return shownAddress(m_url); }
    QString copyTitle() const;
    QString closeTitle() const;
    bool copied() const { return m_copied; }

    Q_INVOKABLE void copy();
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    QUrl m_url;
    bool m_copied = false;
};

} // namespace OrvoKeyboard
