#include "XclipClipboard.h"

#include <QFile>
#include <QTest>

#include <X11/Xlib.h>

namespace OrvoKeyboardHelper::Testing {
namespace {

unsigned long clipboardOwner() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
    XCloseDisplay(display);
    return owner;
}

} // namespace

XclipClipboard::XclipClipboard() {
    m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
}

XclipClipboard::~XclipClipboard() {
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

bool XclipClipboard::own(const QByteArray& bytes, const QString& target) {
    const QString path = m_files.filePath(QStringLiteral("contents"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    const unsigned long before = clipboardOwner();
    // In the foreground (-quiet), so that it ends with this object.
    m_process.start(QStringLiteral("xclip"),
                    {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                     QStringLiteral("-target"), target, QStringLiteral("-in"), path});
    return m_process.waitForStarted(30000) &&
           QTest::qWaitFor([&] { return !isRunning() || clipboardOwner() != before; }, 60000) && isRunning();
}

std::optional<QByteArray> XclipClipboard::read(const QString& target, int milliseconds) {
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QByteArray bytes;
    QObject::connect(&reader, &QProcess::readyReadStandardOutput,
                     [&] { bytes += reader.readAllStandardOutput(); });
    reader.start(QStringLiteral("xclip"), {QStringLiteral("-out"), QStringLiteral("-selection"),
                                           QStringLiteral("clipboard"), QStringLiteral("-target"), target});
    if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, milliseconds)) {
        reader.kill();
        reader.waitForFinished(5000);
        return std::nullopt;
    }
    bytes += reader.readAllStandardOutput();
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return std::nullopt;
    return bytes;
}

} // namespace OrvoKeyboardHelper::Testing
