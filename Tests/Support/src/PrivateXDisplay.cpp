#include <TestSupport/PrivateXDisplay.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <functional>

namespace TestSupport {
namespace {

// Whether a window manager announces itself: the root's _NET_SUPPORTING_WM_CHECK names a window whose own
// property names itself.
bool windowManagerAnnounced(const QString& displayName) {
    Display* display = XOpenDisplay(displayName.toLocal8Bit().constData());
    if (!display)
        return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    auto readWindow = [&](Window window) -> Window {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        Window result = 0;
        if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &remaining, &data) == Success &&
            data && count == 1 && format == 32)
            result = Window(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return result;
    };
    // A stale property may name a window that no longer exists; ignore the error that reading it causes.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window child = readWindow(DefaultRootWindow(display));
    const bool announced = child != 0 && readWindow(child) == child;
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return announced;
}

bool waitFor(const std::function<bool()>& condition, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Whether the window manager handles requests: openbox names itself before it reads its configuration and
// theme, and loses what reaches it meanwhile; a window mapped then stays unmapped for good, and a loaded
// machine stretches that time to seconds. Once its event loop runs it answers a frame-extents request for
// a window of ours, so the request is sent again until the answer shows, for as long as `going` holds.
bool waitUntilWindowManagerAnswers(Display* display, const std::function<bool()>& going, int milliseconds) {
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    const auto answered = [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(display, probe, extents, 0, 4, False, AnyPropertyType, &type,
                                              &format, &count, &remaining, &data) == Success &&
                           type != None;
        if (data)
            XFree(data);
        if (found || !going())
            return true;
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = probe;
        message.xclient.message_type = request;
        message.xclient.format = 32;
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &message);
        XFlush(display);
        return false;
    };
    const bool answers = waitFor(answered, milliseconds) && going();
    XDestroyWindow(display, probe);
    XSync(display, False);
    return answers;
}

} // namespace

PrivateXDisplay::PrivateXDisplay(std::optional<int> number)
    : m_server(std::make_unique<QProcess>()) {
    // With -displayfd 1 the server writes its display number to standard output once it accepts
    // connections; without a number of ours it picks a free one. Without -noreset it resets each time its
    // last client leaves and drops the connections that arrive meanwhile: the next test's first client
    // (openbox, a probe) then fails to open the display.
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments{QStringLiteral("-displayfd"),  QStringLiteral("1"),
                          QStringLiteral("-screen"),     QStringLiteral("0"),
                          QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"),         QStringLiteral("-noreset")};
    if (number)
        arguments.prepend(QStringLiteral(":%1").arg(*number));
    m_server->start(QStringLiteral("Xvfb"), arguments);
    if (!m_server->waitForStarted(10000)) {
        qWarning("private X display: Xvfb did not start");
        return;
    }
    QDeadlineTimer deadline(20000);
    QByteArray output;
    while (!output.contains('\n') && !deadline.hasExpired() && m_server->state() == QProcess::Running) {
        m_server->waitForReadyRead(100);
        output += m_server->readAllStandardOutput();
    }
    const QByteArray chosen = output.trimmed();
    if (chosen.isEmpty()) {
        qWarning("private X display: Xvfb gave no display number");
        return;
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(chosen);
}

PrivateXDisplay::~PrivateXDisplay() {
    stopWindowManager();
    if (m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000))
            m_server->kill();
        m_server->waitForFinished(5000);
    }
}

PrivateXDisplay& PrivateXDisplay::forThisProgram() {
    static PrivateXDisplay* display = [] {
        auto* started = new PrivateXDisplay;
        // Stopped while the application object still exists, before the program's statics go.
        qAddPostRoutine([] { delete display; });
        return started;
    }();
    display->makeDefault();
    return *display;
}

bool PrivateXDisplay::isRunning() const {
    return !m_name.isEmpty() && m_server->state() == QProcess::Running;
}

void PrivateXDisplay::makeDefault() const {
    if (!m_name.isEmpty())
        qputenv("DISPLAY", m_name.toLocal8Bit());
}

bool PrivateXDisplay::startWindowManager(WindowManagerPace pace) {
    if (hasWindowManager())
        return true;
    m_windowManagerFailure.clear();
    m_windowManager = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    m_windowManager->setProcessEnvironment(environment);
    // Kept in a file for the failure's description: a pipe nobody reads while a test blocks would stall
    // openbox once it filled.
    m_windowManager->setProcessChannelMode(QProcess::MergedChannels);
    QDir().mkpath(QFileInfo(windowManagerOutputPath()).path());
    m_windowManager->setStandardOutputFile(windowManagerOutputPath());
    QStringList arguments{QStringLiteral("--sm-disable")};
    // The debug lines also go to openbox.log in the program's own cache folder.
    if (pace == WindowManagerPace::lagging)
        arguments.append(QStringLiteral("--debug"));
    m_windowManager->start(QStringLiteral("openbox"), arguments);
    if (!m_windowManager->waitForStarted(10000))
        return failWindowManager(QStringLiteral("openbox did not start: ") + m_windowManager->errorString());
    const auto running = [this] { return m_windowManager->state() == QProcess::Running; };
    if (!waitFor([&] { return windowManagerAnnounced(m_name) || !running(); }, 20000) || !running())
        return failWindowManager(QStringLiteral("openbox did not announce itself"));
    // The probe's own connection: a display that refuses it is a failure of its own.
    Display* display = XOpenDisplay(m_name.toLocal8Bit().constData());
    if (!display)
        return failWindowManager(QStringLiteral("no connection to the display for the probe"));
    const bool answers = waitUntilWindowManagerAnswers(display, running, 20000);
    XCloseDisplay(display);
    return answers ? true : failWindowManager(QStringLiteral("openbox announced itself but did not answer"));
}

QString PrivateXDisplay::windowManagerOutputPath() const {
    return QDir(qEnvironmentVariable("XDG_CACHE_HOME", QDir::tempPath()))
        .filePath(QStringLiteral("openbox-output%1.log").arg(QString(m_name).remove(QLatin1Char(':'))));
}

bool PrivateXDisplay::failWindowManager(const QString& reason) {
    m_windowManagerFailure = reason;
    if (m_windowManager->state() == QProcess::NotRunning)
        m_windowManagerFailure +=
            QStringLiteral(" (it ended with %1 %2)")
                .arg(m_windowManager->exitStatus() == QProcess::CrashExit ? QStringLiteral("signal")
                                                                          : QStringLiteral("status"))
                .arg(m_windowManager->exitCode());
    QFile file(windowManagerOutputPath());
    const QString output =
        file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QString();
    if (!output.isEmpty())
        m_windowManagerFailure += QStringLiteral("; openbox wrote: ") + output.right(4000);
    return false;
}

void PrivateXDisplay::stopWindowManager() {
    if (!m_windowManager)
        return;
    if (m_windowManager->state() != QProcess::NotRunning) {
        m_windowManager->terminate();
        if (!m_windowManager->waitForFinished(5000))
            m_windowManager->kill();
        m_windowManager->waitForFinished(5000);
    }
    m_windowManager.reset();
    // openbox removes its check window when it ends; wait until the display shows it.
    waitFor([this] { return !isRunning() || !windowManagerAnnounced(m_name); }, 10000);
}

bool PrivateXDisplay::hasWindowManager() const {
    return m_windowManager && m_windowManager->state() == QProcess::Running;
}

void PrivateXDisplay::kill() {
    stopWindowManager();
    m_server->kill();
    m_server->waitForFinished(5000);
}

} // namespace TestSupport
