#pragma once

#include <QString>
#include <QStringList>

#include <Models/PasteboardSnapshot.h>
#include <optional>

namespace OrvoKeyboardHelper {

// Reads the clipboard in a short-lived child process of the helper (its own executable, started with
// "--orvo-clipboard-snapshot <selection> <deadline>"), so that a slow or hostile clipboard owner costs the
// helper no more than the deadline: the child is killed when it passes. The child writes the snapshot as
// CBOR on its standard output and exits 0, or exits 1 on any failure.
namespace PasteboardSnapshotProcess {

inline constexpr char childFlag[] = "--orvo-clipboard-snapshot";

// The parent side; blocks the calling thread until the child ended (at the latest at the deadline).
// `deadline` is on CLOCK_MONOTONIC in seconds.
std::optional<PasteboardSnapshot> read(const QString& selectionName, double deadline,
                                       const QString& executable);

// Call first thing in main() with the raw arguments: false when they do not ask for the child mode;
// otherwise the process exits with the child's status.
bool runIfRequested(int argc, char** argv);

// The child's exit status for these arguments (argument 0 being the program); used by runIfRequested.
int runChild(const QStringList& arguments);

} // namespace PasteboardSnapshotProcess
} // namespace OrvoKeyboardHelper
