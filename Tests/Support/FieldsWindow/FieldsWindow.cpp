// A window of its own process for the context, insertion and end-to-end tests: a single-line field
// ("single"), a multi-line field ("multi"), a password field ("password") and a field of the window's own
// drawing that takes typed and pasted text but offers no text to accessibility ("custom") between two
// labels, and an Edit menu whose Paste pastes into the focused field. Its accessibility tree is always
// exposed over AT-SPI, whatever the desktop's accessibility flag says. It reports on standard output, one
// line each:
//   ready <window id>
//   text <field> <percent-encoded text>      a field's text after each change
//   key <Qt key> <Qt modifiers>              a key press in a field
//   done <command>                           a command was carried out
// and takes commands on standard input:
//   focus <field> | set <field> <percent-encoded text> | select <field> <start> <length> (UTF-16) |
//   own <percent-encoded type>=<percent-encoded data>;... (puts them on the clipboard) | stall <ms> |
//   quit
// Arguments: --desktop-file-name <id>.
#include <TestSupport/ParentPipe.h>

#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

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

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption desktopFileName(QStringLiteral("desktop-file-name"), QString(),
                                             QStringLiteral("id"));
    parser.addOption(desktopFileName);
    parser.process(application);
    if (parser.isSet(desktopFileName))
        QGuiApplication::setDesktopFileName(parser.value(desktopFileName));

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
    auto* below = new QLabel(QStringLiteral("Text below the fields"));
    for (QWidget* widget :
         {static_cast<QWidget*>(above), static_cast<QWidget*>(single), static_cast<QWidget*>(multi),
          static_cast<QWidget*>(password), static_cast<QWidget*>(custom), static_cast<QWidget*>(below)})
        layout->addWidget(widget);
    window.setCentralWidget(central);
    const QHash<QByteArray, QWidget*> fields{
        {"single", single}, {"multi", multi}, {"password", password}, {"custom", custom}};
    single->setAccessibleName(QStringLiteral("single"));
    multi->setAccessibleName(QStringLiteral("multi"));
    password->setAccessibleName(QStringLiteral("password"));
    custom->setAccessibleName(QStringLiteral("custom"));
    KeyReporter keys;
    for (QWidget* field : fields)
        field->installEventFilter(&keys);
    QObject::connect(single, &QLineEdit::textChanged, [](const QString& text) {
        ParentPipe::report("text single " + QUrl::toPercentEncoding(text));
    });
    QObject::connect(password, &QLineEdit::textChanged, [](const QString& text) {
        ParentPipe::report("text password " + QUrl::toPercentEncoding(text));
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
        } else if (parts.value(0) == "quit") {
            QCoreApplication::quit();
        }
    });
    ParentPipe::report("ready " + QByteArray::number(qulonglong(window.winId())));
    return application.exec();
}
