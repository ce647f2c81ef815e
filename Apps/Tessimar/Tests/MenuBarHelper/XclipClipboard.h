#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace OrvoKeyboardHelper::Testing {

// The user's clipboard set by xclip, a program of the system, on the process's DISPLAY: it offers its
// bytes under one target, answers every other target it is asked for with them too, and serves one
// large (INCR) transfer at a time. Ends when another client takes the clipboard, or with this object.
class XclipClipboard {
public:
    XclipClipboard();
    XclipClipboard(const XclipClipboard&) = delete;
    XclipClipboard& operator=(const XclipClipboard&) = delete;
    ~XclipClipboard();

    // Puts `bytes` on the clipboard under `target` and waits until xclip owns it.
    bool own(const QByteArray& bytes, const QString& target);
    // Whether xclip still runs, which it does while it owns the clipboard.
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }

    // The clipboard's bytes under `target` as xclip reads them, while the caller's event loop runs (the
    // owner may be this process); nothing when the read failed or took longer than `milliseconds`.
    static std::optional<QByteArray> read(const QString& target, int milliseconds = 60000);

private:
    QTemporaryDir m_files;
    QProcess m_process;
};

} // namespace OrvoKeyboardHelper::Testing
