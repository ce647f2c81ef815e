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
#include <optional>
#include <xkbcommon/xkbcommon.h>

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

// The other keysym of a keysym's character: its Unicode form for a Latin-1 keysym, its legacy keysym for
// a Unicode one (the keysym itself where there is none). A typed character's key gives it on both levels of
// the alphabetic type, by its own keysym on the first and the other one on the second: GTK takes Shift and
// Caps Lock as the key's own only where they pick a keysym other than the first level's, and makes a
// capital wherever Caps Lock is on and not the key's own.
unsigned long otherKeysym(unsigned long keysym) {
    if (keysym < 0x100)
        return 0x01000000 | keysym;
    if ((keysym & 0xff000000) == 0x01000000)
        return xkb_utf32_to_keysym(uint32_t(keysym & 0x00ffffff));
    return keysym;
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

QHash<unsigned long, unsigned int> XTestSyntheticKeyboard::residentKeys() const {
    QHash<unsigned long, unsigned int> keys;
    Display* display = m_connection->display();
    XkbDescPtr map = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!map)
        return keys;
    for (int keycode = map->min_key_code; keycode <= map->max_key_code; ++keycode) {
        if (m_spareKeycodes.contains(unsigned(keycode)))
            continue;
        // What the key gives at each state as a toolkit reads it: Caps Lock that the key's type does not
        // take as its own makes a letter a capital.
        std::optional<KeySym> given;
        bool same = true;
        for (unsigned int group = 0; group < XkbNumKbdGroups && same; ++group) {
            for (const unsigned int modifiers :
                 {0u, unsigned(ShiftMask), unsigned(LockMask), unsigned(ShiftMask | LockMask)}) {
                unsigned int consumed = 0;
                KeySym keysym = NoSymbol;
                XkbTranslateKeyCode(map, KeyCode(keycode), XkbBuildCoreState(modifiers, group), &consumed,
                                    &keysym);
                if (modifiers & LockMask & ~consumed) {
                    KeySym lower = NoSymbol;
                    XConvertCase(keysym, &lower, &keysym);
                }
                same = keysym != NoSymbol && given.value_or(keysym) == keysym;
                given = keysym;
                if (!same)
                    break;
            }
        }
        if (same && given && !keys.contains(*given))
            keys.insert(*given, unsigned(keycode));
    }
    XkbFreeKeyboard(map, 0, True);
    return keys;
}

unsigned int XTestSyntheticKeyboard::keycodeFor(unsigned long keysym, const QSet<unsigned long>& keep,
                                                QList<unsigned int>& changed) {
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
    m_assigned.insert(keysym, keycode);
    m_assignedOrder.append(keycode);
    changed.append(keycode);
    return keycode;
}

void XTestSyntheticKeyboard::giveKeysyms(const QList<unsigned int>& keycodes) {
    Display* display = m_connection->display();
    XkbDescPtr map = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!map)
        return;
    for (const unsigned int keycode : keycodes) {
        int types[XkbNumKbdGroups] = {XkbAlphabeticIndex};
        XkbMapChangesRec typeChanges{};
        if (XkbChangeTypesOfKey(map, int(keycode), 1, XkbGroup1Mask, types, &typeChanges) != Success)
            continue;
        const unsigned long keysym = m_assigned.key(keycode);
        KeySym* symbols = XkbKeySymsPtr(map, keycode);
        symbols[0] = KeySym(keysym);
        symbols[1] = KeySym(otherKeysym(keysym));
    }
    // The keys from the lowest code to the highest go back to the server, the others among them as they
    // are.
    const auto [lowest, highest] = std::minmax_element(keycodes.cbegin(), keycodes.cend());
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = KeyCode(*lowest);
    changes.num_key_syms = (unsigned char)(*highest - *lowest + 1);
    XkbChangeMap(display, map, &changes);
    XkbFreeKeyboard(map, 0, True);
}

qsizetype XTestSyntheticKeyboard::mapAhead(const QList<QList<unsigned long>>& characters, qsizetype first,
                                           const QHash<unsigned long, unsigned int>& resident,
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
    QList<unsigned int> changed;
    for (const unsigned long keysym : std::as_const(run)) {
        if (keycodeFor(keysym, run, changed) == 0) {
            end = first;
            break;
        }
    }
    // The codes given out so far carry their keysyms on the server too.
    if (!changed.isEmpty()) {
        giveKeysyms(changed);
        remapped = true;
    }
    return end;
}

QCoro::Task<bool> XTestSyntheticKeyboard::typeText(QString text, std::chrono::microseconds delay) {
    if (!isConnected())
        co_return false;
    const QPointer<XTestSyntheticKeyboard> guard(this);
    m_restoreTimer.stop();
    Display* display = m_connection->display();
    const QHash<unsigned long, unsigned int> resident = residentKeys();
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
                const unsigned int keycode = resident.value(keysym, m_assigned.value(keysym));
                key(keycode, true);
                key(keycode, false);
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
