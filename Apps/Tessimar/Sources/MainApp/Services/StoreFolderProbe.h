#pragma once

#include <QString>

namespace OrvoKeyboard {

// Why the store's folder takes no writes, found as the store's first open met it: the nearest folder
// that exists on the way to it (one that could not be made fails in its parent, which is the folder at
// fault) on a file system mounted read-only, or a scratch file that cannot be made there or filled with a
// store page. Nothing is left behind. No instances; blocks the calling thread for one small write.
class StoreFolderProbe {
public:
    StoreFolderProbe() = delete;

    enum class Cause {
        // The folder takes writes: the store itself could not be opened.
        none,
        readOnly,
        full,
        permissionDenied,
    };

    struct Finding {
        Cause cause = Cause::none;
        // The nearest folder on the way to the store's that exists: the one the user has to mend (the
        // store's own folder when it exists); empty when none does.
        QString folder;
    };

    static Finding probe(const QString& folder);
    // The cause an error number of a failed write names; none for any other error.
    static Cause causeOf(int errorNumber);
    // The cause's name for the logs.
    static QString name(Cause cause);
};

} // namespace OrvoKeyboard
