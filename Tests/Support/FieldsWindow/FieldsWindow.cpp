// A window of its own process for the context, insertion and end-to-end tests: a single-line field
// ("single"), a multi-line field ("multi"), a password field ("password"), a field of the window's own
// drawing that takes typed and pasted text but offers no text to accessibility ("custom") and a
// single-line field that can carry out accessible edits and caret moves late, as a busy application does
// ("late") between two labels, and an Edit menu whose Paste pastes into the focused field. Its accessibility
// tree is always exposed over AT-SPI, whatever the desktop's accessibility flag says. It reports on standard
// output, one line each:
//   ready <window id>
//   text <field> <percent-encoded text>      a field's text after each change
//   key <Qt key> <Qt modifiers>              a key press in a field
//   held / released                          an accessibility request came and is held (stall-answers) /
//                                            its hold ended (it is answered once the holds after it end)
//   done <command>                           a command was carried out
// and takes commands on standard input:
//   focus <field> | set <field> <percent-encoded text> | select <field> <start> <length> (UTF-16) |
//   own <percent-encoded type>=<percent-encoded data>;... (puts them on the clipboard) | stall <ms> |
//   late <text ms> <caret ms> [<blind ms>] (accessible edits of "late" land after the first delay, the
//   caret they and accessible caret moves set after the second, both counted from the request, and for
//   the third the field reads as no caret and no text; 0 0 0 at start) |
//   stall-answers <ms> (from now on each accessibility request is answered no sooner than that long after it
//   came, as a busy application answers, while the window goes on with its commands; 0 ends it) | quit
// Arguments: --desktop-file-name <id>; --terminal <class>: the window plays a terminal under that WM_CLASS
// class, whose Shift+Insert in "multi" pastes the primary selection, read through the toolkit's clipboard,
// and which stays off the accessibility bus (as the tests' terminals do: keys are the way in).
#include <TestSupport/ParentPipe.h>

#include <QAbstractNativeEventFilter>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

using TestSupport::ParentPipe;

class KeyReporter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            ParentPipe::report("key " + QByteArray::number(key->key()) + ' ' +
                               QByteArray::number(int(key->modifiers())));
        }
        return QObject::eventFilter(watched, event);
    }
};

// Shift+Insert pastes the primary selection, as terminals take it.
class PrimarySelectionPaste : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Insert || key->modifiers() != Qt::ShiftModifier)
            return QObject::eventFilter(watched, event);
        static_cast<QPlainTextEdit*>(watched)->insertPlainText(
            QGuiApplication::clipboard()->text(QClipboard::Selection));
        return true;
    }
};

// A text field drawn by the window itself: it takes typed characters and pastes, and reports its text,
// but accessibility sees only a plain widget.
class DrawnField : public QWidget {
public:
    DrawnField() {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(28);
    }

    void setText(const QString& text) {
        m_text = text;
        update();
        ParentPipe::report("text custom " + QUrl::toPercentEncoding(m_text));
    }
    void paste() { setText(m_text + QGuiApplication::clipboard()->text()); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QString typed = event->text();
        const bool chord = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (chord || typed.isEmpty() || typed.front() < QChar(0x20) || typed.front() == QChar(0x7f)) {
            QWidget::keyPressEvent(event);
            return;
        }
        setText(m_text + typed);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
};

// A line edit whose accessible edits and caret moves land late: the accessibility interface answers at
// once, and the text and the caret change when the delays have passed.
class LateField : public QLineEdit {
public:
    int textDelay = 0;
    int caretDelay = 0;
    int blindTime = 0;
    QElapsedTimer sinceEdit;

    bool blind() const { return sinceEdit.isValid() && sinceEdit.elapsed() < blindTime; }

    void later(int milliseconds, std::function<void()> change) {
        QTimer::singleShot(milliseconds, this, std::move(change));
    }
};

class LateFieldAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit LateFieldAccessible(LateField* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? text(0, characterCount()) : QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.selectableText = true;
        return state;
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && field()->hasSelectedText()) {
            *start = field()->selectionStart();
            *end = *start + int(field()->selectedText().size());
        }
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { field()->deselect(); }
    void setSelection(int, int start, int end) override { field()->setSelection(start, end - start); }
    int cursorPosition() const override { return field()->blind() ? -1 : field()->cursorPosition(); }
    void setCursorPosition(int position) override { moveCaretLater(position); }
    QString text(int start, int end) const override {
        return field()->blind() ? QString() : field()->text().mid(start, end - start);
    }
    int characterCount() const override { return int(field()->text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

    void deleteText(int start, int end) override {
        editLater([=](QString& text) { text.remove(start, end - start); });
        moveCaretLater(start);
    }
    void insertText(int offset, const QString& inserted) override {
        editLater([=](QString& text) { text.insert(offset, inserted); });
        moveCaretLater(offset + int(inserted.size()));
    }
    void replaceText(int start, int end, const QString& replacement) override {
        editLater([=](QString& text) { text.replace(start, end - start, replacement); });
        moveCaretLater(start + int(replacement.size()));
    }

private:
    LateField* field() const { return static_cast<LateField*>(widget()); }

    // The text changes and the caret stays where it was until its own move.
    void editLater(std::function<void(QString&)> edit) {
        QPointer<LateField> target = field();
        target->sinceEdit.start();
        target->later(target->textDelay, [target, edit = std::move(edit)] {
            QString text = target->text();
            const int caret = target->cursorPosition();
            edit(text);
            target->setText(text);
            target->setCursorPosition(caret);
        });
    }
    void moveCaretLater(int position) {
        QPointer<LateField> target = field();
        target->later(target->caretDelay, [target, position] { target->setCursorPosition(position); });
    }
};

QAccessibleInterface* lateFieldAccessible(const QString&, QObject* object) {
    if (auto* field = dynamic_cast<LateField*>(object))
        return new LateFieldAccessible(field);
    return nullptr;
}

// Holds each accessibility request before it is answered: the toolkit's accessibility bridge is a virtual
// D-Bus object, and each incoming call reaches it as a meta-call event on this thread. The wait runs the
// event loop, so commands and later requests are taken meanwhile, and a stall ended by a command leaves no
// queue of held requests behind it.
class AnswerStall : public QObject {
public:
    int milliseconds = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (milliseconds > 0 && event->type() == QEvent::MetaCall &&
            qobject_cast<QDBusVirtualObject*>(watched)) {
            ParentPipe::report("held");
            QEventLoop held;
            QTimer::singleShot(milliseconds, &held, [&held] {
                ParentPipe::report("released");
                held.quit();
            });
            held.exec();
        }
        return QObject::eventFilter(watched, event);
    }
};

// Qt takes a selection at the time of the last X event it read, and a window driven only through its
// commands may have read none since another client took the selection: the server then ignores the change
// as older than that owner's. A change to a property of our own window comes back as an event stamped with
// the server's time now, from which Qt takes its time; the loop runs until Qt has read it.
class ServerTime : public QAbstractNativeEventFilter {
public:
    static void catchUp(const QWidget& window) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* const connection = x11->connection();
        static constexpr char name[] = "_ORVO_TEST_SERVER_TIME";
        xcb_intern_atom_reply_t* const reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (!reply)
            return;
        ServerTime filter(xcb_window_t(window.winId()), reply->atom);
        std::free(reply);
        qApp->installNativeEventFilter(&filter);
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, filter.m_window, filter.m_atom,
                            XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(connection);
        filter.m_loop.exec();
        qApp->removeNativeEventFilter(&filter);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        // Qt reads the time from the event after the filters; the loop ends after that.
        if (notify->window == m_window && notify->atom == m_atom)
            m_loop.quit();
        return false;
    }

private:
    ServerTime(xcb_window_t window, xcb_atom_t atom)
        : m_window(window)
        , m_atom(atom) {}

    const xcb_window_t m_window;
    const xcb_atom_t m_atom;
    QEventLoop m_loop;
};

} // namespace

int main(int argc, char** argv) {
    if (std::find_if(argv, argv + argc, [](const char* argument) {
            return std::strcmp(argument, "--terminal") == 0;
        }) == argv + argc) {
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    } else {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        qunsetenv("AT_SPI_BUS_ADDRESS");
    }
    QApplication application(argc, argv);
    QAccessible::installFactory(&lateFieldAccessible);
    QCommandLineParser parser;
    const QCommandLineOption desktopFileName(QStringLiteral("desktop-file-name"), QString(),
                                             QStringLiteral("id"));
    const QCommandLineOption terminal(QStringLiteral("terminal"), QString(), QStringLiteral("class"));
    parser.addOptions({desktopFileName, terminal});
    parser.process(application);
    if (parser.isSet(desktopFileName))
        QGuiApplication::setDesktopFileName(parser.value(desktopFileName));
    if (parser.isSet(terminal))
        QCoreApplication::setApplicationName(parser.value(terminal));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Fields"));
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* above = new QLabel(QStringLiteral("Text above the fields"));
    auto* single = new QLineEdit;
    auto* multi = new QPlainTextEdit;
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    auto* custom = new DrawnField;
    auto* late = new LateField;
    auto* below = new QLabel(QStringLiteral("Text below the fields"));
    for (QWidget* widget :
         {static_cast<QWidget*>(above), static_cast<QWidget*>(single), static_cast<QWidget*>(multi),
          static_cast<QWidget*>(password), static_cast<QWidget*>(custom), static_cast<QWidget*>(late),
          static_cast<QWidget*>(below)})
        layout->addWidget(widget);
    window.setCentralWidget(central);
    const QHash<QByteArray, QWidget*> fields{
        {"single", single}, {"multi", multi}, {"password", password}, {"custom", custom}, {"late", late}};
    single->setAccessibleName(QStringLiteral("single"));
    multi->setAccessibleName(QStringLiteral("multi"));
    password->setAccessibleName(QStringLiteral("password"));
    custom->setAccessibleName(QStringLiteral("custom"));
    late->setAccessibleName(QStringLiteral("late"));
    KeyReporter keys;
    AnswerStall answerStall;
    application.installEventFilter(&answerStall);
    for (QWidget* field : fields)
        field->installEventFilter(&keys);
    PrimarySelectionPaste primaryPaste;
    if (parser.isSet(terminal))
        multi->installEventFilter(&primaryPaste);
    QObject::connect(single, &QLineEdit::textChanged, [](const QString& text) {
        ParentPipe::report("text single " + QUrl::toPercentEncoding(text));
    });
    QObject::connect(password, &QLineEdit::textChanged, [](const QString& text) {
        ParentPipe::report("text password " + QUrl::toPercentEncoding(text));
    });
    QObject::connect(late, &QLineEdit::textChanged, [](const QString& text) {
        ParentPipe::report("text late " + QUrl::toPercentEncoding(text));
    });
    QObject::connect(multi, &QPlainTextEdit::textChanged, [multi] {
        ParentPipe::report("text multi " + QUrl::toPercentEncoding(multi->toPlainText()));
    });

    QMenu* edit = window.menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("&Copy"), QKeySequence::Copy, [] {
        if (auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            line->copy();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()))
            plain->copy();
    });
    edit->addAction(QStringLiteral("&Paste"), QKeySequence::Paste, [] {
        if (auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            line->paste();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()))
            plain->paste();
        else if (auto* drawn = dynamic_cast<DrawnField*>(QApplication::focusWidget()))
            drawn->paste();
    });

    window.resize(480, 360);
    window.show();
    single->setFocus();

    ParentPipe pipe([&](const QByteArray& command) {
        const QList<QByteArray> parts = command.split(' ');
        QWidget* field = fields.value(parts.value(1));
        if (parts.value(0) == "focus" && field) {
            window.activateWindow();
            field->setFocus();
        } else if (parts.value(0) == "set" && field) {
            const QString text = QUrl::fromPercentEncoding(parts.value(2));
            if (auto* line = qobject_cast<QLineEdit*>(field))
                line->setText(text);
            else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
                plain->setPlainText(text);
            else
                static_cast<DrawnField*>(field)->setText(text);
        } else if (parts.value(0) == "select" && field) {
            const int start = parts.value(2).toInt();
            const int length = parts.value(3).toInt();
            if (auto* line = qobject_cast<QLineEdit*>(field)) {
                line->setSelection(start, length);
            } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
                QTextCursor cursor = plain->textCursor();
                cursor.setPosition(start);
                cursor.setPosition(start + length, QTextCursor::KeepAnchor);
                plain->setTextCursor(cursor);
            }
        } else if (parts.value(0) == "own") {
            ServerTime::catchUp(window);
            auto* data = new QMimeData;
            for (const QByteArray& entry : parts.value(1).split(';')) {
                const QList<QByteArray> pair = entry.split('=');
                data->setData(QUrl::fromPercentEncoding(pair.value(0)),
                              QByteArray::fromPercentEncoding(pair.value(1)));
            }
            QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        } else if (parts.value(0) == "stall") {
            // The window stops answering once the command is reported done.
            QTimer::singleShot(0,
                               [milliseconds = parts.value(1).toULong()] { QThread::msleep(milliseconds); });
        } else if (parts.value(0) == "late") {
            late->textDelay = parts.value(1).toInt();
            late->caretDelay = parts.value(2).toInt();
            late->blindTime = parts.value(3).toInt();
            late->sinceEdit.invalidate();
        } else if (parts.value(0) == "stall-answers") {
            answerStall.milliseconds = parts.value(1).toInt();
        } else if (parts.value(0) == "quit") {
            QCoreApplication::quit();
        }
    });
    ParentPipe::report("ready " + QByteArray::number(qulonglong(window.winId())));
    return application.exec();
}
