#pragma once

#include <Shared/InterProcess/ProcessHandle.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace OrvoKeyboard {

// Starts a program as a child of this one, held through a pidfd so that its end can be watched and reaped
// here. The child runs in a session of its own, as a program the desktop started would: a terminal's
// Ctrl+C reaches this program alone, and the child may outlive it. It starts with the signal mask and
// dispositions of a fresh process, standard input from /dev/null, and none of this program's descriptors
// but standard output and error (or /dev/null for them): a descriptor this program was given without
// close-on-exec, such as the pipe of a launcher that waits for its end, stays out of the child.
class ChildProcess {
public:
    enum class Output { inherited, discarded };

    // The started child, or nothing with `error` set; a child that started but could not be held is
    // killed and reaped before this returns.
    static std::optional<ProcessHandle> spawn(const QString& program, const QStringList& arguments,
                                              Output output, QString* error);
};

} // namespace OrvoKeyboard
