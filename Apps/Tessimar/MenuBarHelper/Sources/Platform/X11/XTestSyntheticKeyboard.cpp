#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>

#include <QPointer>
#include <QSet>
#include <QTextBoundaryFinder>

#include <Platform/X11/SyntheticKeySpans.h>
#include <Platform/X11/X11Connection.h>
#include <Platform/X11/XTestSyntheticKeyboard.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>

namespace OrvoKeyboardHelper {
namespace {

const CommonKit::LogCategory xTestSyntheticKeyboardLog{QStringLiteral("TextInserter")};

unsigned long keysymFor(char32_t codePoint) {
    if (codePoint == U'\n' || codePoint == U'\r')
        return XK_Return;
    if (codePoint == U'\t')
        return XK_Tab;
    if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff))
        return codePoint;
    return 0x01000000 | codePoint;
}

// The keysym of a chord's key: letters and digits are their lower-case characters.
unsigned long keysymForKey(Qt::Key key) {
    switch (key) {
    case Qt::Key_Insert:
        return XK_Insert;
    case Qt::Key_Return:
        return XK_Return;
    default:
        return (key >= Qt::Key_A && key <= Qt::Key_Z) ? unsigned(key - Qt::Key_A + 'a') : unsigned(key);
    }
}

} // namespace

XTestSyntheticKeyboard::XTestSyntheticKeyboard(QObject* parent)
    : QObject(parent)
    , m_connection(std::make_unique<X11Connection>(QByteArray())) {
    m_restoreTimer.setSingleShot(true);
    m_restoreTimer.setInterval(mapRestoreDelay);
    connect(&m_restoreTimer, &QTimer::timeout, this, &XTestSyntheticKeyboard::restoreKeyboardMap);
    if (!m_connection->isOpen())
        return;
    Display* display = m_connection->display();
    int minimum = 0, maximum = 0, perKeycode = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minimum), maximum - minimum + 1, &perKeycode);
    if (!map)
        return;
    for (int keycode = minimum; keycode <= maximum; ++keycode) {
        bool empty = true;
        for (int column = 0; column < perKeycode && empty; ++column)
            empty = map[(keycode - minimum) * perKeycode + column] == NoSymbol;
        if (empty)
            m_spareKeycodes.append(unsigned(keycode));
    }
    XFree(map);
}

XTestSyntheticKeyboard::~XTestSyntheticKeyboard() {
    restoreKeyboardMap();
}

XTestSyntheticKeyboard& XTestSyntheticKeyboard::shared() {
    static auto* keyboard = new XTestSyntheticKeyboard;
    return *keyboard;
}

bool XTestSyntheticKeyboard::isConnected() const {
    return m_connection->isOpen() && !m_connection->isBroken();
}

void XTestSyntheticKeyboard::key(unsigned int keycode, bool pressed) {
    XTestFakeKeyEvent(m_connection->display(), keycode, pressed ? True : False, CurrentTime);
}

QCoro::Task<bool> XTestSyntheticKeyboard::sendChord(Qt::KeyboardModifiers modifiers, Qt::Key chordKey,
                                                    std::chrono::milliseconds pause) {
    if (!isConnected())
        co_return false;
    const QPointer<XTestSyntheticKeyboard> guard(this);
    Display* display = m_connection->display();
    QList<unsigned int> held;
    for (const auto& [modifier, keysym] :
         {std::pair{Qt::ControlModifier, XK_Control_L}, std::pair{Qt::ShiftModifier, XK_Shift_L},
          std::pair{Qt::AltModifier, XK_Alt_L}}) {
        if (modifiers.testFlag(modifier))
            held.append(XKeysymToKeycode(display, keysym));
    }
    const unsigned int keyCode = XKeysymToKeycode(display, keysymForKey(chordKey));
    if (keyCode == 0 || held.contains(0u)) {
        CommonKit::logError(QStringLiteral("No key for the shortcut"), xTestSyntheticKeyboardLog);
        co_return false;
    }
    QList<std::pair<unsigned int, bool>> events;
    for (const unsigned int modifier : std::as_const(held))
        events.append({modifier, true});
    events.append({keyCode, true});
    events.append({keyCode, false});
    for (auto modifier = held.crbegin(); modifier != held.crend(); ++modifier)
        events.append({*modifier, false});
    for (qsizetype index = 0; index < events.size(); ++index) {
        SyntheticKeySpans::shared().begin(*m_connection);
        key(events[index].first, events[index].second);
        SyntheticKeySpans::shared().end(*m_connection);
        XFlush(display);
        if (index + 1 < events.size()) {
            co_await CommonKit::sleepFor(pause);
            if (!guard || !isConnected())
                co_return false;
        }
    }
    co_return true;
}

QHash<unsigned long, XTestSyntheticKeyboard::ResidentKey> XTestSyntheticKeyboard::residentKeys() const {
    QHash<unsigned long, ResidentKey> keys;
    Display* display = m_connection->display();
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return keys;
    const bool capsLock = (state.locked_mods & LockMask) != 0;
    int minimum = 0, maximum = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    for (int keycode = minimum; keycode <= maximum; ++keycode) {
        if (m_spareKeycodes.contains(unsigned(keycode)))
            continue;
        for (const int level : {0, 1}) {
            const KeySym keysym = XkbKeycodeToKeysym(display, KeyCode(keycode), state.group, level);
            KeySym lower = NoSymbol, upper = NoSymbol;
            XConvertCase(keysym, &lower, &upper);
            if (keysym == NoSymbol || (capsLock && lower != upper) || keys.contains(keysym))
                continue;
            keys.insert(keysym, ResidentKey{unsigned(keycode), level == 1});
        }
    }
    return keys;
}

unsigned int XTestSyntheticKeyboard::keycodeFor(unsigned long keysym, const QSet<unsigned long>& keep,
                                                bool& remapped) {
    if (const auto found = m_assigned.constFind(keysym); found != m_assigned.constEnd()) {
        m_assignedOrder.removeOne(*found);
        m_assignedOrder.append(*found);
        return *found;
    }
    unsigned int keycode = 0;
    if (m_assignedOrder.size() < m_spareKeycodes.size()) {
        keycode = m_spareKeycodes.at(m_assignedOrder.size());
    } else {
        const auto evictable =
            std::find_if(m_assignedOrder.cbegin(), m_assignedOrder.cend(),
                         [this, &keep](unsigned int code) { return !keep.contains(m_assigned.key(code)); });
        if (evictable == m_assignedOrder.cend())
            return 0;
        keycode = *evictable;
        m_assignedOrder.removeOne(keycode);
        m_assigned.remove(m_assigned.key(keycode));
    }
    KeySym symbols[2] = {KeySym(keysym), KeySym(keysym)};
    XChangeKeyboardMapping(m_connection->display(), int(keycode), 2, symbols, 1);
    m_assigned.insert(keysym, keycode);
    m_assignedOrder.append(keycode);
    remapped = true;
    return keycode;
}

qsizetype XTestSyntheticKeyboard::mapAhead(const QList<QList<unsigned long>>& characters, qsizetype first,
                                           const QHash<unsigned long, ResidentKey>& resident,
                                           bool& remapped) {
    QSet<unsigned long> run;
    qsizetype end = first;
    for (; end < characters.size(); ++end) {
        QSet<unsigned long> needed = run;
        for (const unsigned long keysym : characters.at(end)) {
            if (!resident.contains(keysym))
                needed.insert(keysym);
        }
        if (needed.size() > m_spareKeycodes.size())
            break;
        run = std::move(needed);
    }
    for (const unsigned long keysym : std::as_const(run)) {
        if (keycodeFor(keysym, run, remapped) == 0)
            return first;
    }
    return end;
}

QCoro::Task<bool> XTestSyntheticKeyboard::typeText(QString text, std::chrono::microseconds delay) {
    if (!isConnected())
        co_return false;
    const QPointer<XTestSyntheticKeyboard> guard(this);
    m_restoreTimer.stop();
    Display* display = m_connection->display();
    const QHash<unsigned long, ResidentKey> resident = residentKeys();
    const unsigned int shift = XKeysymToKeycode(display, XK_Shift_L);
    // A character made of several code points (a letter and its accents) goes as its code points.
    QList<QList<unsigned long>> characters;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype end = boundaries.toNextBoundary();
        QList<unsigned long> keysyms;
        for (const char32_t codePoint : text.mid(start, end - start).toUcs4())
            keysyms.append(keysymFor(codePoint));
        characters.append(keysyms);
        start = end;
    }
    bool sent = true;
    for (qsizetype next = 0; sent && next < characters.size();) {
        bool remapped = false;
        const qsizetype end = mapAhead(characters, next, resident, remapped);
        if (remapped) {
            XSync(display, False);
            co_await CommonKit::sleepFor(mapSettleDelay);
            if (!guard || !isConnected())
                co_return false;
        }
        sent = end > next;
        for (; next < end; ++next) {
            SyntheticKeySpans::shared().begin(*m_connection);
            for (const unsigned long keysym : characters.at(next)) {
                if (const auto found = resident.constFind(keysym); found != resident.constEnd()) {
                    if (found->shifted)
                        key(shift, true);
                    key(found->keycode, true);
                    key(found->keycode, false);
                    if (found->shifted)
                        key(shift, false);
                } else {
                    const unsigned int keycode = m_assigned.value(keysym);
                    key(keycode, true);
                    key(keycode, false);
                }
            }
            SyntheticKeySpans::shared().end(*m_connection);
            XFlush(display);
            if (delay.count() > 0) {
                co_await CommonKit::sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
                if (!guard || !isConnected())
                    co_return false;
            }
        }
    }
    XSync(display, False);
    m_restoreTimer.start();
    co_return sent;
}

void XTestSyntheticKeyboard::restoreKeyboardMap() {
    m_restoreTimer.stop();
    if (!isConnected() || m_assignedOrder.isEmpty())
        return;
    KeySym empty[2] = {NoSymbol, NoSymbol};
    for (const unsigned int keycode : std::as_const(m_assignedOrder))
        XChangeKeyboardMapping(m_connection->display(), int(keycode), 2, empty, 1);
    XSync(m_connection->display(), False);
    m_assigned.clear();
    m_assignedOrder.clear();
}

} // namespace OrvoKeyboardHelper
