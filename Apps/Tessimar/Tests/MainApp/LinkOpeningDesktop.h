#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

// A desktop of the test's own for opening links, set up in the test process's environment while it lives
// (programs it starts inherit it): the desktop's real opener, xdg-open, on a PATH that holds it and the
// tools it runs but no browser and no mail program, no desktop named (so it takes the generic way), and
// no program set up for any address: as it is, every link fails as it does on a desktop where none can be
// started. installHandler() sets up a program for some schemes as a desktop does; replaceOpener() and
// removeOpener() put a stand-in in xdg-open's place or take it away. Main thread.
class LinkOpeningDesktop {
public:
    LinkOpeningDesktop();
    // Gives the environment back.
    ~LinkOpeningDesktop();
    LinkOpeningDesktop(const LinkOpeningDesktop&) = delete;
    LinkOpeningDesktop& operator=(const LinkOpeningDesktop&) = delete;

    // False, with the reason in failure(), when the opener or a tool it needs is missing.
    bool isReady() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

    // A program for `schemes` ("https", "mailto"), the default xdg-open finds for them, that notes every
    // address it is given and ends with `status` (0: it opened the address).
    void installHandler(const QStringList& schemes, int status = 0);
    // xdg-open replaced by a stand-in that notes the address, then ends with `status`, or, for a
    // `runFor` above zero, keeps running that long and ends with 0 (as xdg-open does while it runs a browser
    // in the foreground on a desktop it does not know).
    void replaceOpener(int status, std::chrono::seconds runFor = std::chrono::seconds(0));
    // No xdg-open on the PATH at all.
    void removeOpener();

    // Every address a handler or the stand-in opener was given, in order.
    QList<QUrl> opened() const;
    // The process of the last stand-in opener that was started, once it has started (0 before).
    qint64 standInOpenerProcess() const;

private:
    QString m_folder;
    QString m_failure;
    // The variables changed, with their values before (none: it was unset).
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
    void set(const QByteArray& name, const std::optional<QByteArray>& value);
    QString bin() const { return m_folder + QStringLiteral("/bin"); }
    QString log() const { return m_folder + QStringLiteral("/opened"); }
    QString openerProcessFile() const { return m_folder + QStringLiteral("/opener.pid"); }
};
