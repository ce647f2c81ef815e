// A stand-in for OrvoKeyboardHelper on the bus, for the main program's tests: owns the helper's bus name
// and channel, prints "ready", then "received <name>" for every notification of the main program (with
// " <command>" when it carries one), and
// posts "<name>" for every line "post <name>" on standard input. SIGTERM and SIGINT end it with status 0
// after printing "terminated".

#include <CommonKit/BundleInfo.h>
#include <CommonKit/TerminationSignals.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/InterProcess/InterProcessChannel.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using OrvoKeyboard::InterProcessChannel;

namespace {

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    CommonKit::BundleInfo::setMain(
        OrvoKeyboard::ProgramBundleInfo::forLaunch(OrvoKeyboard::ProgramBundleInfo::Program::helper));
    QCoreApplication application(argc, argv);
    CommonKit::TerminationSignals termination;
    QObject::connect(&termination, &CommonKit::TerminationSignals::received, &application, [] {
        say("terminated");
        QCoreApplication::exit(0);
    });
    InterProcessChannel channel(InterProcessChannel::Role::helperApplication);
    if (!channel.isRegistered())
        return 1;
    QObject::connect(&channel, &InterProcessChannel::received, &application,
                     [](const QString& name, const std::optional<QString>&, const QVariantMap& userInfo) {
                         const QString command = userInfo.value(QStringLiteral("command")).toString();
                         say("received " + name.toUtf8() +
                             (command.isEmpty() ? QByteArray() : " " + command.toUtf8()));
                     });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&channel, &input] {
        char buffer[1024];
        const ssize_t read = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (read <= 0) {
            input.setEnabled(false);
            return;
        }
        for (const QByteArray& line : QByteArray(buffer, read).split('\n')) {
            if (line.startsWith("post "))
                channel.post(QString::fromUtf8(line.mid(5).trimmed()));
        }
    });
    say("ready");
    return QCoreApplication::exec();
}
