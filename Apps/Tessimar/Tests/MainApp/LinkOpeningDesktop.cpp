#include "LinkOpeningDesktop.h"

#include <TestSupport/TestServices.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

namespace {

// What xdg-open and the xdg-mime it asks run on a desktop it does not know, besides the shell.
const QStringList linkOpeningDesktopTools = {
    QStringLiteral("xdg-mime"), QStringLiteral("grep"), QStringLiteral("egrep"),    QStringLiteral("sed"),
    QStringLiteral("which"),    QStringLiteral("cut"),  QStringLiteral("tr"),       QStringLiteral("head"),
    QStringLiteral("tail"),     QStringLiteral("cat"),  QStringLiteral("readlink"), QStringLiteral("dirname"),
    QStringLiteral("basename"), QStringLiteral("awk"),  QStringLiteral("file"),     QStringLiteral("uname"),
    QStringLiteral("ls"),       QStringLiteral("expr"), QStringLiteral("sleep")};

// The variables that name a desktop to xdg-open, or a browser to take.
const QList<QByteArray> linkOpeningDesktopNames = {
    "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",          "XDG_SESSION_DESKTOP",     "KDE_FULL_SESSION",
    "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "BROWSER"};

bool writeScript(const QString& path, const QString& body) {
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("#!/bin/sh\n" + body.toUtf8());
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

LinkOpeningDesktop::LinkOpeningDesktop()
    : m_folder(TestSupport::scratchPath(QStringLiteral("link-desktop-") +
                                        QUuid::createUuid().toString(QUuid::WithoutBraces))) {
    QDir().mkpath(bin());
    QDir().mkpath(m_folder + QStringLiteral("/data/applications"));
    QDir().mkpath(m_folder + QStringLiteral("/config"));
    for (const QString& tool : QStringList{QStringLiteral("xdg-open")} + linkOpeningDesktopTools) {
        const QString found = QStandardPaths::findExecutable(tool);
        if (found.isEmpty() || !QFile::link(found, bin() + QLatin1Char('/') + tool)) {
            m_failure = tool + QStringLiteral(" is not installed");
            return;
        }
    }
    set("PATH", bin().toUtf8());
    set("XDG_DATA_DIRS", (m_folder + QStringLiteral("/data")).toUtf8());
    set("XDG_CONFIG_DIRS", (m_folder + QStringLiteral("/config")).toUtf8());
    for (const QByteArray& name : linkOpeningDesktopNames)
        set(name, std::nullopt);
    // xdg-open asks the desktop's defaults only with a display named.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        set("DISPLAY", QByteArray(":0"));
}

LinkOpeningDesktop::~LinkOpeningDesktop() {
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

void LinkOpeningDesktop::set(const QByteArray& name, const std::optional<QByteArray>& value) {
    if (!m_saved.contains(name))
        m_saved.insert(name, qEnvironmentVariableIsSet(name.constData())
                                 ? std::optional(qgetenv(name.constData()))
                                 : std::nullopt);
    if (value)
        qputenv(name.constData(), *value);
    else
        qunsetenv(name.constData());
}

void LinkOpeningDesktop::installHandler(const QStringList& schemes, int status) {
    const QString handler = bin() + QStringLiteral("/standin-handler");
    writeScript(handler, QStringLiteral("printf '%s\\n' \"$1\" >> '%1'\nexit %2\n").arg(log()).arg(status));
    QStringList types;
    QString defaults = QStringLiteral("[Default Applications]\n");
    for (const QString& scheme : schemes) {
        types.append(QStringLiteral("x-scheme-handler/") + scheme);
        defaults += QStringLiteral("x-scheme-handler/%1=orvo-standin-handler.desktop\n").arg(scheme);
    }
    QFile entry(m_folder + QStringLiteral("/data/applications/orvo-standin-handler.desktop"));
    entry.open(QIODevice::WriteOnly | QIODevice::Truncate);
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Stand-in handler\nExec=%1 %u\n"
                               "MimeType=%2;\n")
                    .arg(handler, types.join(QLatin1Char(';')))
                    .toUtf8());
    QFile list(m_folder + QStringLiteral("/config/mimeapps.list"));
    list.open(QIODevice::WriteOnly | QIODevice::Truncate);
    list.write(defaults.toUtf8());
}

void LinkOpeningDesktop::replaceOpener(int status, std::chrono::seconds runFor) {
    QString body =
        QStringLiteral("echo $$ > '%1'\nprintf '%s\\n' \"$1\" >> '%2'\n").arg(openerProcessFile(), log());
    if (runFor.count() > 0)
        body += QStringLiteral("sleep %1\nexit 0\n").arg(runFor.count());
    else
        body += QStringLiteral("exit %1\n").arg(status);
    writeScript(bin() + QStringLiteral("/xdg-open"), body);
}

void LinkOpeningDesktop::removeOpener() {
    QFile::remove(bin() + QStringLiteral("/xdg-open"));
}

qint64 LinkOpeningDesktop::standInOpenerProcess() const {
    QFile file(openerProcessFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

QList<QUrl> LinkOpeningDesktop::opened() const {
    QFile file(log());
    QList<QUrl> urls;
    if (!file.open(QIODevice::ReadOnly))
        return urls;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            urls.append(QUrl::fromEncoded(line));
    return urls;
}
