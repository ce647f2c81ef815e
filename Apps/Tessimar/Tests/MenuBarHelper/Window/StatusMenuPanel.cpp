// A desktop panel for scripts and tests: owns the StatusNotifierWatcher and waits for the first status
// item to register, prints "ready", then for every line on standard input opens the item's menu as a
// panel does and clicks the entry labelled with that line, printing "clicked <label>" (or "no <label>"
// when the menu has no such entry). It keeps serving as the watcher until SIGTERM. Ends with status 1
// when no item registers within a minute.

#include "../StandInStatusNotifierWatcher.h"

#include <CommonKit/TerminationSignals.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
}

// The id of the entry labelled `label` among the children of the layout node `argument`.
std::optional<int> entryId(const QDBusArgument& argument, const QString& label) {
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id >> properties;
    std::optional<int> found;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        const QDBusArgument node = child.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap childProperties;
        node.beginStructure();
        node >> childId >> childProperties;
        if (!found && childProperties.value(QStringLiteral("label")).toString() == label)
            found = childId;
    }
    argument.endArray();
    argument.endStructure();
    return found;
}

int fail(const char* reason) {
    std::fprintf(stderr, "StatusMenuPanel: %s\n", reason);
    return 1;
}

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Opens the item's menu and clicks the entry labelled `label`; false when there is none.
bool click(const QString& item, const QString& label) {
    const QDBusMessage menu =
        call(item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
    if (menu.type() != QDBusMessage::ReplyMessage)
        return false;
    const QString menuPath =
        menu.arguments().at(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    call(item, menuPath, menuInterface, QStringLiteral("AboutToShow"), {0});
    const QDBusMessage layout =
        call(item, menuPath, menuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() != 2)
        return false;
    const std::optional<int> id = entryId(layout.arguments().at(1).value<QDBusArgument>(), label);
    if (!id)
        return false;
    // Sent without waiting: the entry may open a modal box before its call returns.
    QDBusMessage event =
        QDBusMessage::createMethodCall(item, menuPath, menuInterface, QStringLiteral("Event"));
    event.setArguments({*id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    return QDBusConnection::sessionBus().send(event);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    CommonKit::TerminationSignals termination;
    QObject::connect(&termination, &CommonKit::TerminationSignals::received, &application,
                     [] { QCoreApplication::exit(0); });
    StandInStatusNotifierWatcher watcher;
    if (!watcher.isRegistered())
        return fail("another program owns the StatusNotifierWatcher name");

    QDeadlineTimer deadline(60'000);
    while (watcher.items().isEmpty()) {
        if (deadline.hasExpired())
            return fail("no status item registered");
        QThread::msleep(50);
    }
    const QString item = watcher.items().first();
    say("ready");
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[512];
        const ssize_t read = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (read <= 0) {
            input.setEnabled(false);
            return;
        }
        pending += QByteArray(buffer, read);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray label = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            say((click(item, QString::fromUtf8(label)) ? "clicked " : "no ") + label);
        }
    });
    return QCoreApplication::exec();
}
