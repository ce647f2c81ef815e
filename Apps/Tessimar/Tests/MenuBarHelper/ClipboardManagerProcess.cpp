#include "ClipboardManagerProcess.h"

#include <QStandardPaths>
#include <QTest>

#include <Platform/X11/X11Connection.h>
#include <X11/Xlib.h>

namespace OrvoKeyboardHelper::Testing {

ClipboardManagerProcess::ClipboardManagerProcess() {
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(QStandardPaths::findExecutable(QStringLiteral("csd-clipboard")), QStringList());
}

ClipboardManagerProcess::~ClipboardManagerProcess() {
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(10000);
}

bool ClipboardManagerProcess::waitUntilReady() {
    // A loaded machine can take seconds to start it.
    return m_process.waitForStarted(60000) &&
           QTest::qWaitFor([this] { return m_process.state() == QProcess::Running && managerPresent(); },
                           60000);
}

bool ClipboardManagerProcess::managerPresent() {
    X11Connection connection{QByteArray()};
    if (!connection.isOpen())
        return false;
    Display* display = connection.display();
    return XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD_MANAGER", False)) != None;
}

} // namespace OrvoKeyboardHelper::Testing
