#pragma once

#include <QByteArray>
#include <QString>

namespace AnalyticsKit::detail {

// Writes a crash report when the program dies of a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGTRAP). Everything that can be prepared is prepared beforehand; the handler itself only opens, writes
// and closes one file and then lets the signal take its course (through the handler that was installed
// before, if any). The report needs the before-send processing of the next start.
namespace FatalSignalHandler {

// Installs the handlers once per process; the report of a crash is written to `reportPath`. False when
// the handlers could not be installed.
bool install(const QString& reportPath);
bool isInstalled();

// What a crash report starts with from now on: an encoded report of the current context (identity,
// tags, breadcrumbs, release). False when it is too large to keep; the previous context stays.
bool updateContext(const QByteArray& encodedContext);

// The largest context updateContext() keeps.
constexpr qsizetype contextCapacity = 256 * 1024;

} // namespace FatalSignalHandler
} // namespace AnalyticsKit::detail
