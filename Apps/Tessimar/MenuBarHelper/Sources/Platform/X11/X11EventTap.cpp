#include <CommonKit/LogKit.h>

#include <QByteArray>
#include <QMetaObject>

#include <Platform/X11/SyntheticKeySpans.h>
#include <Platform/X11/X11EventTap.h>
#include <Platform/X11/X11EventTapInputSource.h>
#include <X11/XKBlib.h>
#include <algorithm>
#include <array>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace OrvoKeyboardHelper {

using TessimarCore::InputProcessingResult;
using TessimarCore::KeyboardEventHandler;
using TessimarCore::KeyboardInputEvent;
using TessimarCore::KeyboardShortcut;

namespace {

const CommonKit::LogCategory x11EventTapLog{QStringLiteral("X11EventTap")};

// How long the tap waits between attempts to take the keyboard while another program holds it.
constexpr int keyboardGrabRetryMilliseconds = 100;
// Raw-event verdicts kept for the grabbed events that follow them (a grabbed event comes right after its
// raw event, or after the few events typed while the keyboard was frozen).
constexpr std::size_t keptDecisions = 128;

} // namespace

X11EventTap::X11EventTap(X11EventTapInputSource& source, std::unique_ptr<X11Connection> connection,
                         int xinputOpcode)
    : m_source(source)
    , m_connection(std::move(connection))
    , m_display(m_connection->display())
    , m_root(DefaultRootWindow(m_display))
    , m_xinputOpcode(xinputOpcode)
    , m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Raw events reach XI 2.1+ clients whatever grab is active; the version must be asked for first,
    // which supportsInputMonitoring() did.
    selectDevices();
    selectKeyboardEvents();
    reloadKeyboardMap();
    // An unmapped input-only window nobody else looks at, for the span marks.
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    m_markerWindow = XCreateWindow(m_display, m_root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                   CWEventMask, &attributes);
    m_beginAtom = XInternAtom(m_display, SyntheticKeySpans::beginAtomName(), False);
    m_endAtom = XInternAtom(m_display, SyntheticKeySpans::endAtomName(), False);
    XSync(m_display, False);
    m_thread = std::thread([this] { run(); });
}

X11EventTap::~X11EventTap() {
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    wake();
    m_thread.join();
    ::close(m_wakeFd);
}

void X11EventTap::wake() {
    const quint64 one = 1;
    [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
}

bool X11EventTap::waitUntilApplied(quint64 generation, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(m_lock);
    return m_appliedChanged.wait_for(guard, timeout, [&] {
        return m_appliedGeneration >= generation || m_stopping;
    }) && !m_stopping;
}

void X11EventTap::run() {
    applyWanted();
    while (true) {
        drainEvents();
        if (m_connection->isBroken())
            break;
        pollfd descriptors[2] = {{m_connection->fileDescriptor(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int timeout = m_keyboardGrabWanted && !m_keyboardGrabHeld ? keyboardGrabRetryMilliseconds : -1;
        if (::poll(descriptors, 2, timeout) < 0 && errno != EINTR)
            break;
        if (descriptors[1].revents & POLLIN) {
            quint64 count = 0;
            [[maybe_unused]] const auto read = ::read(m_wakeFd, &count, sizeof count);
        }
        {
            std::lock_guard guard(m_lock);
            if (m_stopping)
                return;
        }
        applyWanted();
    }
    // The server is gone; the source polls until a display offers monitoring again.
    m_connection->close();
    QMetaObject::invokeMethod(
        &m_source, [source = &m_source] { source->tapLost(); }, Qt::QueuedConnection);
}

void X11EventTap::drainEvents() {
    while (!m_connection->isBroken() && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        handle(event);
    }
}

void X11EventTap::applyWanted() {
    QList<KeyboardShortcut> keys;
    bool keyboardGrab = false;
    bool middleButton = false;
    quint64 generation = 0;
    {
        std::lock_guard guard(m_source.m_wantedLock);
        generation = m_source.m_wantedGeneration;
        if (generation == m_seenGeneration && !(m_keyboardGrabWanted && !m_keyboardGrabHeld))
            return;
        keys = m_source.m_swallowableKeys;
        keyboardGrab = m_source.m_keyboardGrabbed;
        middleButton = m_source.m_middleMouseEnabled;
    }
    m_seenGeneration = generation;
    if (keys != m_grabbedShortcuts)
        applyKeyGrabs(keys);
    m_keyboardGrabWanted = keyboardGrab;
    if (keyboardGrab && !m_keyboardGrabHeld)
        tryKeyboardGrab();
    if (!keyboardGrab && m_keyboardGrabHeld) {
        XUngrabKeyboard(m_display, CurrentTime);
        m_keyboardGrabHeld = false;
    }
    applyMiddleButtonGrab(middleButton);
    XSync(m_display, False);
    {
        std::lock_guard guard(m_lock);
        m_appliedGeneration = std::max(m_appliedGeneration, generation);
    }
    m_appliedChanged.notify_all();
}

void X11EventTap::applyKeyGrabs(const QList<KeyboardShortcut>& shortcuts) {
    const X11KeyboardMap& map = m_translator.keyboardMap();
    std::set<std::pair<int, unsigned>> wanted;
    std::set<int> anyModifierKeys;
    for (const KeyboardShortcut& shortcut : shortcuts) {
        if (!shortcut.keyCode)
            continue;
        const QList<unsigned> masks = map.grabMasks(shortcut.requiredModifiers);
        for (const int keycode : map.xKeycodes(*shortcut.keyCode)) {
            for (const unsigned mask : masks) {
                if (mask == X11KeyboardMap::anyModifier)
                    anyModifierKeys.insert(keycode);
                wanted.insert({keycode, mask});
            }
        }
    }
    // A key grabbed under any modifiers needs no grab under particular ones.
    std::erase_if(wanted, [&](const auto& grab) {
        return grab.second != X11KeyboardMap::anyModifier && anyModifierKeys.contains(grab.first);
    });
    for (const auto& [keycode, mask] : m_keyGrabs) {
        if (!wanted.contains({keycode, mask}))
            XUngrabKey(m_display, keycode, mask == X11KeyboardMap::anyModifier ? AnyModifier : mask, m_root);
    }
    const int errorsBefore = m_connection->errorCount();
    for (const auto& [keycode, mask] : wanted) {
        if (!m_keyGrabs.contains({keycode, mask}))
            XGrabKey(m_display, keycode, mask == X11KeyboardMap::anyModifier ? AnyModifier : mask, m_root,
                     False, GrabModeAsync, GrabModeSync);
    }
    XSync(m_display, False);
    if (m_connection->errorCount() != errorsBefore && !m_loggedRefusedGrab) {
        m_loggedRefusedGrab = true;
        CommonKit::logWarning(
            QStringLiteral(
                "Another program holds some of the shortcut keys; those presses cannot be swallowed"),
            x11EventTapLog);
    }
    m_keyGrabs = std::move(wanted);
    m_grabbedShortcuts = shortcuts;
}

void X11EventTap::tryKeyboardGrab() {
    const int status = XGrabKeyboard(m_display, m_root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    m_keyboardGrabHeld = status == GrabSuccess;
    if (!m_keyboardGrabHeld && !m_loggedRefusedKeyboardGrab) {
        m_loggedRefusedKeyboardGrab = true;
        CommonKit::logWarning(QStringLiteral("Another program holds the keyboard; key detection retries"),
                              x11EventTapLog);
    }
}

void X11EventTap::applyMiddleButtonGrab(bool wanted) {
    if (wanted == m_middleButtonGrabbed)
        return;
    // Releasing the passive grab leaves a press already taken (an active grab) alone: its drags and its
    // release still come here.
    if (wanted)
        XGrabButton(m_display, Button2, AnyModifier, m_root, False,
                    ButtonPressMask | ButtonReleaseMask | ButtonMotionMask, GrabModeSync, GrabModeAsync, None,
                    None);
    else
        XUngrabButton(m_display, Button2, AnyModifier, m_root);
    m_middleButtonGrabbed = wanted;
}

void X11EventTap::selectDevices() {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(m_display, XIAllDevices, &count);
    std::vector<XIEventMask> masks;
    std::vector<std::array<unsigned char, XIMaskLen(XI_LASTEVENT)>> bits;
    bits.reserve(std::size_t(count) + 1);
    std::set<int> keyboards;
    std::set<int> xtest;
    // Slave devices only: the master keyboard repeats every slave's raw event.
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& device = devices[i];
        if (device.use != XISlaveKeyboard)
            continue;
        keyboards.insert(device.deviceid);
        if (QByteArray(device.name).endsWith("XTEST keyboard"))
            xtest.insert(device.deviceid);
        auto& mask = bits.emplace_back();
        mask.fill(0);
        XISetMask(mask.data(), XI_RawKeyPress);
        XISetMask(mask.data(), XI_RawKeyRelease);
        masks.push_back({device.deviceid, int(mask.size()), mask.data()});
    }
    if (devices)
        XIFreeDeviceInfo(devices);
    auto& hierarchy = bits.emplace_back();
    hierarchy.fill(0);
    XISetMask(hierarchy.data(), XI_HierarchyChanged);
    masks.push_back({XIAllDevices, int(hierarchy.size()), hierarchy.data()});
    XISelectEvents(m_display, m_root, masks.data(), int(masks.size()));
    // A keyboard that went away may have left modifier keys down.
    const bool keyboardRemoved =
        std::any_of(m_keyboards.begin(), m_keyboards.end(), [&](int id) { return !keyboards.contains(id); });
    if (keyboardRemoved)
        m_translator.forgetHeldKeys();
    m_keyboards = std::move(keyboards);
    m_xtestDevices = std::move(xtest);
}

void X11EventTap::selectKeyboardEvents() {
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(m_display, &opcode, &m_xkbEventBase, &error, &major, &minor)) {
        m_xkbEventBase = -1;
        return;
    }
    XkbSelectEvents(m_display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    XkbSelectEventDetails(m_display, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask, XkbModifierLockMask);
    XkbStateRec state{};
    if (XkbGetState(m_display, XkbUseCoreKbd, &state) == Success)
        m_translator.setCapsLockEngaged((state.locked_mods & LockMask) != 0);
}

void X11EventTap::reloadKeyboardMap() {
    m_translator.setKeyboardMap(X11KeyboardMap::load(m_display));
    // The same shortcuts may sit on other X keycodes now.
    const QList<KeyboardShortcut> shortcuts = std::exchange(m_grabbedShortcuts, {});
    if (!shortcuts.isEmpty() || !m_keyGrabs.empty())
        applyKeyGrabs(shortcuts);
}

void X11EventTap::handle(XEvent& event) {
    if (event.type == GenericEvent && event.xcookie.extension == m_xinputOpcode) {
        if (!XGetEventData(m_display, &event.xcookie))
            return;
        switch (event.xcookie.evtype) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease:
            handleRawKey(*static_cast<XIRawEvent*>(event.xcookie.data));
            break;
        case XI_HierarchyChanged:
            selectDevices();
            break;
        default:
            break;
        }
        XFreeEventData(m_display, &event.xcookie);
        return;
    }
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        handleGrabbedKey(event.xkey);
        return;
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
        handlePointer(event);
        return;
    case PropertyNotify:
        handleMarker(event.xproperty);
        return;
    case MappingNotify:
        if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier) {
            XRefreshKeyboardMapping(&event.xmapping);
            reloadKeyboardMap();
        }
        return;
    default:
        break;
    }
    if (m_xkbEventBase >= 0 && event.type == m_xkbEventBase) {
        const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
        if (xkb.any.xkb_type == XkbStateNotify) {
            m_translator.setCapsLockEngaged((xkb.state.locked_mods & LockMask) != 0);
        } else if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify) {
            if (xkb.any.xkb_type == XkbMapNotify)
                XkbRefreshKeyboardMapping(const_cast<XkbMapNotifyEvent*>(&xkb.map));
            reloadKeyboardMap();
        }
    }
}

void X11EventTap::handleMarker(const XPropertyEvent& property) {
    if (property.window != m_markerWindow)
        return;
    if (property.atom == m_beginAtom)
        ++m_openSyntheticSpans;
    else if (property.atom == m_endAtom)
        m_openSyntheticSpans = std::max(m_openSyntheticSpans - 1, 0);
}

void X11EventTap::handleRawKey(const XIRawEvent& raw) {
    const bool pressed = raw.evtype == XI_RawKeyPress;
    InputProcessingResult verdict = InputProcessingResult::passThrough;
    // Our own synthetic keys are not the user's; a grab that catches one lets it through.
    if (!(m_xtestDevices.contains(raw.sourceid) && m_openSyntheticSpans > 0))
        verdict = decide(raw.detail, pressed);
    if (m_keyboardGrabWanted && !m_keyboardGrabHeld)
        tryKeyboardGrab();
    m_decisions.push_back({raw.time, raw.detail, pressed, verdict});
    if (m_decisions.size() > keptDecisions)
        m_decisions.pop_front();
}

InputProcessingResult X11EventTap::decide(int keycode, bool pressed) {
    const std::optional<KeyboardInputEvent> event = m_translator.translate(keycode, pressed);
    if (!event)
        return InputProcessingResult::passThrough;
    std::shared_ptr<const KeyboardEventHandler> handler;
    {
        std::lock_guard guard(m_source.m_handlerLock);
        handler = m_source.m_eventHandler;
    }
    if (!handler)
        return InputProcessingResult::passThrough;
    const InputProcessingResult verdict = (*handler)(*event);
    if (verdict == InputProcessingResult::block &&
        event->eventType == TessimarCore::KeyboardEventType::flagsChanged && !m_loggedUnenforcedModifier) {
        m_loggedUnenforcedModifier = true;
        CommonKit::logDebug(QStringLiteral("A modifier change to swallow reaches the focused application: "
                                           "modifier keys are never grabbed"),
                            x11EventTapLog);
    }
    return verdict;
}

void X11EventTap::handleGrabbedKey(const XKeyEvent& key) {
    const bool pressed = key.type == KeyPress;
    const int keycode = int(key.keycode);
    InputProcessingResult verdict = InputProcessingResult::passThrough;
    const auto decided = std::find_if(m_decisions.begin(), m_decisions.end(), [&](const Decision& decision) {
        return decision.time == key.time && decision.keycode == keycode && decision.pressed == pressed;
    });
    if (decided != m_decisions.end()) {
        verdict = decided->verdict;
        m_decisions.erase(decided);
    } else {
        // An event without a raw twin (the server's own key repeat) is decided here.
        verdict = decide(keycode, pressed);
    }
    // A modifier key is never kept from the focused application (it would think the key still held).
    if (const auto code = m_translator.keyboardMap().keyCode(keycode);
        code && TessimarCore::X11KeyboardTranslation::isModifierKey(*code))
        verdict = InputProcessingResult::passThrough;
    // Replay gives the key to the focused application as if nobody had grabbed it; SyncKeyboard keeps it
    // and has the server hand the next key event here too, so a swallowed key's repeats and release are
    // decided like its press. Neither has any effect while the keyboard is not frozen for us.
    XAllowEvents(m_display, verdict == InputProcessingResult::block ? SyncKeyboard : ReplayKeyboard,
                 CurrentTime);
    XFlush(m_display);
}

void X11EventTap::handlePointer(const XEvent& event) {
    const unsigned button =
        event.type == MotionNotify ? (event.xmotion.state & Button2Mask ? Button2 : 0) : event.xbutton.button;
    const InputProcessingResult verdict = processMiddleMouse(event.type, button);
    if (event.type == ButtonPress) {
        // A swallowed press keeps the pointer grabbed until the button is released, so its drags and its
        // release come here; a passed one is replayed to the window under the pointer.
        XAllowEvents(m_display, verdict == InputProcessingResult::block ? AsyncPointer : ReplayPointer,
                     CurrentTime);
        XFlush(m_display);
    }
}

InputProcessingResult X11EventTap::processMiddleMouse(int type, unsigned button) {
    bool report = false;
    bool swallow = false;
    X11EventTapInputSource::MiddleMouseDownHandler callback;
    {
        std::lock_guard guard(m_source.m_wantedLock);
        bool& ownsPress = m_source.m_ownsMiddlePress;
        const bool handles = button == Button2 &&
                             ((m_source.m_middleMouseEnabled && m_source.m_onMiddleMouseDown) || ownsPress);
        if (!handles)
            return InputProcessingResult::passThrough;
        if (type == ButtonPress) {
            report = !ownsPress;
            swallow = ownsPress;
            ownsPress = true;
        } else if (type == ButtonRelease) {
            swallow = ownsPress;
            ownsPress = false;
        } else {
            swallow = ownsPress;
        }
        callback = m_source.m_onMiddleMouseDown;
    }
    if (report) {
        if (callback)
            callback();
        return InputProcessingResult::block;
    }
    return swallow ? InputProcessingResult::block : InputProcessingResult::passThrough;
}

} // namespace OrvoKeyboardHelper
