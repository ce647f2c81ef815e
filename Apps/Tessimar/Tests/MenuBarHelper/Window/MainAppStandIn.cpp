// Stands in for the main program on the test's session bus: owns its bus name, prints "ready", prints
// "received <name>" for every notification the helper sends it, and prints "terminated" when asked to
// quit with SIGTERM. An argument names the bundle identifier whose bus name it owns, so that a test
// program can keep to names of its own while others run beside it.
#include <CommonKit/BundleInfo.h>
#include <Shared/InterProcess/InterProcessChannel.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int terminationPipe[2];

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1)
        CommonKit::BundleInfo::setMain(
            {QString::fromLocal8Bit(argv[1]), QStringLiteral("1.0.0"), QStringLiteral("1"), {}});
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0)
        return 2;
    std::signal(SIGTERM, onTerminate);
    QSocketNotifier terminated(terminationPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminated, &QSocketNotifier::activated, &app, [] {
        std::printf("terminated\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });

    OrvoKeyboard::InterProcessChannel channel(OrvoKeyboard::InterProcessChannel::Role::mainApplication);
    QObject::connect(&channel, &OrvoKeyboard::InterProcessChannel::received, &app,
                     [](const QString& name, const std::optional<QString>&, const QVariantMap&) {
                         std::printf("received %s\n", qPrintable(name));
                         std::fflush(stdout);
                     });
    std::printf(channel.isRegistered() ? "ready\n" : "not-registered\n");
    std::fflush(stdout);
    return app.exec();
}
