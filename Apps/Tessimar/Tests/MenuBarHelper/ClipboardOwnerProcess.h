#pragma once

#include <QProcess>
#include <QSize>
#include <QTemporaryDir>

#include <Models/PasteboardSnapshot.h>
#include <memory>

namespace OrvoKeyboardHelper::Testing {

// The clipboard owner program (Window/ClipboardOwner.cpp) in a process of its own on the process's
// DISPLAY: another program's clipboard (or the selection named, such as PRIMARY) with exactly the
// targets, bytes and types it is given, as a program not built with Qt offers them.
class ClipboardOwnerProcess {
public:
    explicit ClipboardOwnerProcess(const QString& selection = QStringLiteral("CLIPBOARD"));
    ClipboardOwnerProcess(const ClipboardOwnerProcess&) = delete;
    ClipboardOwnerProcess& operator=(const ClipboardOwnerProcess&) = delete;
    ~ClipboardOwnerProcess();

    // Takes the clipboard with these targets and waits until it holds it.
    bool own(const QList<PasteboardSnapshot::Representation>& contents);
    // Whether another client took the clipboard since the last own().
    bool lost() const { return m_lost; }
    qint64 processId() const { return m_process->processId(); }

private:
    bool waitFor(const QByteArray& line);

    QTemporaryDir m_files;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    bool m_lost = false;
};

// A small PNG image, as an image a user copied.
QByteArray pngImage();
// A PNG image of `size` whose pixels are noise, which does not compress: a photograph's few megabytes.
QByteArray noisePngImage(QSize size);

} // namespace OrvoKeyboardHelper::Testing
