#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>

#include <QPointer>
#include <QTextBoundaryFinder>

#include <Platform/X11/SyntheticKeySpans.h>
#include <Platform/X11/X11Connection.h>
#include <Platform/X11/XTestSyntheticKeyboard.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

unsigned int XTestSyntheticKeyboard::keycodeFor(unsigned long keysym) {
    if (const auto found = m_assigned.constFind(keysym); found != m_assigned.constEnd()) {
        m_assignedOrder.removeOne(*found);
        m_assignedOrder.append(*found);
        return *found;
    }
    unsigned int keycode = 0;
    if (m_assignedOrder.size() < m_spareKeycodes.size()) {
        keycode = m_spareKeycodes.at(m_assignedOrder.size());
    } else if (!m_assignedOrder.isEmpty()) {
        keycode = m_assignedOrder.takeFirst();
        m_assigned.remove(m_assigned.key(keycode));
    } else {
        return 0;
    }
    KeySym symbols[2] = {KeySym(keysym), KeySym(keysym)};
    XChangeKeyboardMapping(m_connection->display(), int(keycode), 2, symbols, 1);
    m_assigned.insert(keysym, keycode);
    m_assignedOrder.append(keycode);
    return keycode;
}

QCoro::Task<bool> XTestSyntheticKeyboard::typeText(QString text, std::chrono::microseconds delay) {
    if (!isConnected() || m_spareKeycodes.isEmpty())
        co_return false;
    const QPointer<XTestSyntheticKeyboard> guard(this);
    m_restoreTimer.stop();
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    bool sent = true;
    while (sent && start < text.size()) {
        const qsizetype end = boundaries.toNextBoundary();
        const QString character = text.mid(start, end - start);
        start = end;
        // A character made of several code points (a letter and its accents) goes as its code points.
        SyntheticKeySpans::shared().begin(*m_connection);
        for (const char32_t codePoint : character.toUcs4()) {
            const unsigned int keycode = keycodeFor(keysymFor(codePoint));
            if (keycode == 0) {
                sent = false;
                break;
            }
            key(keycode, true);
            key(keycode, false);
        }
        SyntheticKeySpans::shared().end(*m_connection);
        XFlush(m_connection->display());
        if (delay.count() > 0) {
            co_await CommonKit::sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
            if (!guard || !isConnected())
                co_return false;
        }
    }
    XSync(m_connection->display(), False);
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
