#include <CommonKit/LogKit.h>

#include <QMetaObject>
#include <QThread>

#include <Platform/X11/SyntheticKeySpans.h>
#include <Platform/X11/X11Connection.h>
#include <Platform/X11/X11EventTap.h>
#include <Platform/X11/X11EventTapInputSource.h>
#include <mutex>
#include <utility>

namespace OrvoKeyboardHelper {

using TessimarCore::KeyboardEventHandler;
using TessimarCore::KeyboardShortcut;

namespace {

const CommonKit::LogCategory x11EventTapInputSourceLog{QStringLiteral("X11EventTap")};

bool isWaylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

X11EventTapInputSource::X11EventTapInputSource(QByteArray displayName, SyntheticKeySpans* syntheticKeySpans,
                                               QObject* parent)
    : QObject(parent)
    , m_displayName(std::move(displayName))
    , m_spans(syntheticKeySpans ? *syntheticKeySpans : SyntheticKeySpans::shared()) {
    m_permissionTimer.setInterval(permissionPollInterval);
    connect(&m_permissionTimer, &QTimer::timeout, this, [this] {
        if (startTap())
            m_permissionTimer.stop();
    });
}

X11EventTapInputSource::~X11EventTapInputSource() {
    m_permissionTimer.stop();
    if (m_tap) {
        m_spans.setMarkerWindow(0);
        m_tap.reset();
    }
}

bool X11EventTapInputSource::isActive() const {
    return m_tap != nullptr;
}

bool X11EventTapInputSource::hasAccessibilityPermission() const {
    if (m_tap)
        return true;
    const X11Connection probe(m_displayName);
    return probe.supportsInputMonitoring();
}

void X11EventTapInputSource::start() {
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_tap || m_permissionTimer.isActive())
        return;
    if (isWaylandSession()) {
        static std::once_flag logged;
        std::call_once(logged, [] {
            CommonKit::logInfo(QStringLiteral("Wayland session: only the keys of X11 applications are seen"),
                               x11EventTapInputSourceLog);
        });
    }
    if (startTap())
        return;
    CommonKit::logInfo(
        QStringLiteral("Input monitoring not available (XInput 2.2 and XTEST), starting permission polling"),
        x11EventTapInputSourceLog);
    m_permissionTimer.start();
}

bool X11EventTapInputSource::startTap() {
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_tap)
        return true;
    {
        std::lock_guard guard(m_wantedLock);
        m_ownsMiddlePress = false;
    }
    // A display that cannot be reached now (not there yet, refusing a connection for a moment) is
    // treated like one without the extensions: the source polls.
    auto connection = std::make_unique<X11Connection>(m_displayName);
    int opcode = 0;
    if (!connection->supportsInputMonitoring(&opcode))
        return false;
    m_tap = std::make_unique<X11EventTap>(*this, std::move(connection), opcode);
    m_spans.setMarkerWindow(m_tap->markerWindow());
    CommonKit::logInfo(QStringLiteral("X11 event tap started (emoji picker blocking enabled)"),
                       x11EventTapInputSourceLog);
    return true;
}

void X11EventTapInputSource::stop() {
    Q_ASSERT(QThread::currentThread() == thread());
    m_permissionTimer.stop();
    {
        std::lock_guard guard(m_wantedLock);
        m_ownsMiddlePress = false;
    }
    if (!m_tap)
        return;
    m_spans.setMarkerWindow(0);
    m_tap.reset();
    CommonKit::logInfo(QStringLiteral("X11 event tap stopped"), x11EventTapInputSourceLog);
}

void X11EventTapInputSource::tapLost() {
    if (!m_tap)
        return;
    m_spans.setMarkerWindow(0);
    m_tap.reset();
    CommonKit::logWarning(QStringLiteral("X11 event tap lost its display, starting permission polling"),
                          x11EventTapInputSourceLog);
    m_permissionTimer.start();
}

KeyboardEventHandler X11EventTapInputSource::eventHandler() const {
    std::lock_guard guard(m_handlerLock);
    return m_eventHandler ? *m_eventHandler : KeyboardEventHandler{};
}

void X11EventTapInputSource::setEventHandler(KeyboardEventHandler handler) {
    auto shared = handler ? std::make_shared<const KeyboardEventHandler>(std::move(handler)) : nullptr;
    std::lock_guard guard(m_handlerLock);
    m_eventHandler = std::move(shared);
}

template <typename T>
void X11EventTapInputSource::want(T& field, const T& value) {
    {
        std::lock_guard guard(m_wantedLock);
        if (field == value)
            return;
        field = value;
        ++m_wantedGeneration;
    }
    if (m_tap)
        m_tap->wake();
}

void X11EventTapInputSource::setSwallowableKeys(const QList<KeyboardShortcut>& shortcuts) {
    want(m_swallowableKeys, shortcuts);
}

void X11EventTapInputSource::setKeyboardGrabbed(bool grabbed) {
    want(m_keyboardGrabbed, grabbed);
}

void X11EventTapInputSource::setMiddleMouseEnabled(bool enabled) {
    want(m_middleMouseEnabled, enabled);
}

void X11EventTapInputSource::setOnMiddleMouseDown(MiddleMouseDownHandler handler) {
    std::lock_guard guard(m_wantedLock);
    m_onMiddleMouseDown = std::move(handler);
}

bool X11EventTapInputSource::waitUntilApplied(std::chrono::milliseconds timeout) const {
    quint64 generation = 0;
    {
        std::lock_guard guard(m_wantedLock);
        generation = m_wantedGeneration;
    }
    return m_tap && m_tap->waitUntilApplied(generation, timeout);
}

} // namespace OrvoKeyboardHelper
