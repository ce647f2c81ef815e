// The other program in cross-process tests: started by a test with a command, it works on the same
// keychain and lock folder as the test and reports on standard output, one line per step.
#include <CommonAuth/PlatformCredentialMutationCoordinator.h>

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

using namespace CommonAuth;

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// hold-lock <lock file>: takes the credential lock, says "locked", holds it until a line arrives on
// standard input, then says "released".
int holdLock(const QString& lockPath) {
    PlatformCredentialMutationCoordinator coordinator(lockPath);
    coordinator.withLock([] {
        say(QStringLiteral("locked"));
        std::string line;
        std::getline(std::cin, line);
    });
    say(QStringLiteral("released"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() == 2 && arguments[0] == QLatin1String("hold-lock"))
        return holdLock(arguments[1]);
    say(QStringLiteral("usage: hold-lock <lock file>"));
    return 2;
}
