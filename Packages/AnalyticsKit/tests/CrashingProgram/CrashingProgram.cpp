// Dies of a fatal signal with the crash reporter running, for the crash report tests.
// Usage: CrashingProgram <reports folder> segv|abort|wait
// Prints "ready" once the reporter runs; "wait" then waits to be killed.

#include "../CrashTestConfiguration.h"

#include <AnalyticsKit/CrashReportClient.h>
#include <AnalyticsKit/CrashReporter.h>

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace AnalyticsKit;

namespace {

[[gnu::noinline]] void writeThroughNull(int* target) {
    // Volatile, so that the compiler keeps the write it could prove undefined.
    *static_cast<volatile int*>(target) = 42;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[2]);

    CrashReporter& reporter = CrashReporter::shared();
    reporter.configure(crashTestConfiguration(QStringLiteral("http://127.0.0.1:9/reports"),
                                              QString::fromLocal8Bit(argv[1])));
    reporter.setAccountUser(QStringLiteral("user-1"), QStringLiteral("auth-1"), QStringLiteral("device-1"));
    reporter.setTag(QStringLiteral("secret"), QStringLiteral("never leaves"));
    reporter.addBreadcrumb(QStringLiteral("voice_pipeline"), QStringLiteral("recording_stop_phase"),
                           CrashEvent::Level::info,
                           QVariantMap{{QStringLiteral("stage"), QStringLiteral("encoder")},
                                       {QStringLiteral("outcome"), QStringLiteral("begin")}});
    std::puts("ready");
    std::fflush(stdout);

    if (mode == QLatin1String("segv"))
        writeThroughNull(nullptr);
    else if (mode == QLatin1String("abort"))
        std::abort();
    else if (mode == QLatin1String("wait"))
        for (;;)
            pause();
    return 3;
}
