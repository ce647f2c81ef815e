// A window of its own process for the X11 tests: a text field and a pointer pad. It reports on standard
// output, one line each, what reaches it:
//   ready <window id> <pad x> <pad y> <pad width> <pad height>   (screen coordinates)
//   text <percent-encoded text>        the field's text after each change
//   key <Qt key>                       a key press in the field
//   press <button> / release <button> / drag <buttons>   on the pad
//   active / inactive                  the window gained or lost the activation
//   done <command>                     a command was carried out
// and takes commands on standard input: "activate", "clear", "quit".
// Arguments: --app-name <name> (the WM_CLASS class), --desktop-file-name <id> (announced on the window),
// --title <title>.
#include <Shared/Platform/X11/DesktopEntryIdentity.h>
#include <TestSupport/ParentPipe.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <utility>

namespace {

using TestSupport::ParentPipe;

class Pad : public QWidget {
public:
    Pad() { setMinimumSize(320, 200); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ParentPipe::report("press " + QByteArray::number(int(event->button())));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        ParentPipe::report("release " + QByteArray::number(int(event->button())));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() != Qt::NoButton)
            ParentPipe::report("drag " + QByteArray::number(int(event->buttons())));
    }
};

class Window : public QWidget {
public:
    Window() {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(&field);
        layout->addWidget(&pad);
        QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
            ParentPipe::report("text " + QUrl::toPercentEncoding(text));
        });
        field.installEventFilter(this);
    }

    QLineEdit field;
    Pad pad;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowActivate)
            ParentPipe::report("active");
        else if (event->type() == QEvent::WindowDeactivate)
            ParentPipe::report("inactive");
        return QWidget::event(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            ParentPipe::report("key " + QByteArray::number(static_cast<QKeyEvent*>(event)->key()));
        return QWidget::eventFilter(watched, event);
    }
};

// Calls `exposed` the first time the window it watches is on screen.
class ExposureWatch : public QObject {
public:
    explicit ExposureWatch(std::function<void()> exposed)
        : m_exposed(std::move(exposed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && m_exposed && static_cast<QWindow*>(watched)->isExposed())
            QMetaObject::invokeMethod(this, std::exchange(m_exposed, {}), Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_exposed;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption appName(QStringLiteral("app-name"), QString(), QStringLiteral("name"));
    const QCommandLineOption desktopFileName(QStringLiteral("desktop-file-name"), QString(),
                                             QStringLiteral("id"));
    const QCommandLineOption title(QStringLiteral("title"), QString(), QStringLiteral("title"));
    parser.addOptions({appName, desktopFileName, title});
    parser.process(application);
    if (parser.isSet(appName))
        QApplication::setApplicationName(parser.value(appName));
    if (parser.isSet(desktopFileName)) {
        QGuiApplication::setDesktopFileName(parser.value(desktopFileName));
        OrvoKeyboard::DesktopEntryIdentity::install();
    }

    Window window;
    window.setWindowTitle(parser.value(title));
    window.show();
    window.field.setFocus();

    ParentPipe pipe([&](const QByteArray& command) {
        if (command == "activate") {
            window.raise();
            window.activateWindow();
            window.field.setFocus();
        } else if (command == "clear") {
            window.field.clear();
        } else if (command == "quit") {
            QCoreApplication::quit();
        }
    });

    // Once the window is on screen, with its geometry known.
    ExposureWatch exposure([&] {
        const QPoint corner = window.pad.mapToGlobal(QPoint(0, 0));
        ParentPipe::report("ready " + QByteArray::number(qulonglong(window.winId())) + ' ' +
                           QByteArray::number(corner.x()) + ' ' + QByteArray::number(corner.y()) + ' ' +
                           QByteArray::number(window.pad.width()) + ' ' +
                           QByteArray::number(window.pad.height()));
    });
    window.windowHandle()->installEventFilter(&exposure);
    return QApplication::exec();
}
