#pragma once

#include <QString>

namespace TestSupport {

// A file system of the test's own on a folder: a small tmpfs that the test fills up and empties again,
// and that tmpfs bound read-only onto itself. The mounts are made in a mount namespace of the test's main
// thread, which the threads and programs it starts from then on inherit (threads that ran before do not
// see them), so they end with the test process however it ends (the destructor also unmounts them) and
// nothing else on the machine sees them. Needs root, as the tests have in CI. Main thread only.
class SmallDisk {
public:
    explicit SmallDisk(QString path);
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk();

    // Makes the folder and mounts an empty tmpfs of `bytes` on it, holding at most `files` files and
    // folders when that is given; false with the reason in failure().
    bool mount(qint64 bytes, qint64 files = 0);
    QString failure() const { return m_failure; }
    QString path() const { return m_path; }

    // Writes a filler file until the disk takes no more; false when it could not.
    bool fill();
    // Makes empty files until the disk takes no new one either, as a full disk often has no inode left;
    // needs a mount with a count of files. False when it could not.
    bool fillFileTable();
    // Removes the fillers: the room is there again.
    void makeRoom();

    // Binds the folder read-only onto itself, and takes the binding away again.
    bool makeReadOnly();
    bool makeWritable();

private:
    bool fail(const QString& reason);

    QString m_path;
    QString m_failure;
    bool m_mounted = false;
    bool m_readOnly = false;
};

} // namespace TestSupport
