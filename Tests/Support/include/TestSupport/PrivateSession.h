#pragma once

#include <QByteArray>
#include <QString>

// Helpers for tests that need a session or a process of their own beside the harness's shared services.
namespace TestSupport {

struct ScriptRun {
    int exitCode = -1;
    QByteArray output; // standard output, then standard error
};

// Runs the bash `script` on a private session bus (dbus-run-session), with HOME and XDG_DATA_HOME in
// `folder`, no display (so a keyring's unlock prompt fails at once instead of waiting for someone) and
// PROBE naming this test program, so the script can start it again as a probe. Waits up to two minutes.
ScriptRun runOnPrivateBus(const QString& folder, const QString& script);

// How many lock requests wait for the flock on `path` (from /proc/locks).
int flockWaiters(const QString& path);

} // namespace TestSupport
