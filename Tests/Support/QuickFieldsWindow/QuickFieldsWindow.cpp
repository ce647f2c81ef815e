// The fields window's Qt Quick twin: a single-line field ("single", a Quick Controls TextField) and a
// multi-line field ("multi", a TextArea, as the main program's practice fields are), for the tests that
// need the fields Qt Quick exposes to accessibility, which offer their text but no accessible editing.
// Same line protocol as the Qt fields window, as far as it goes: reports
//   ready <window id>
//   text <field> <percent-encoded text>      a field's text after each change
//   done <command>                           a command was carried out
// and commands
//   focus <field> | set <field> <percent-encoded text> | quit
#include <TestSupport/ParentPipe.h>

#include <QGuiApplication>
#include <QHash>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

namespace {

using TestSupport::ParentPipe;

const char* const windowSource = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    title: "Quick fields"
    width: 480
    height: 240
    visible: true
    Column {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        TextField { objectName: "single"; width: parent.width; focus: true }
        TextArea { objectName: "multi"; width: parent.width; height: 120 }
    }
}
)";

// Reports a field's text each time it changes.
class TextReporter : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void changed() {
        const QObject* field = sender();
        ParentPipe::report("text " + field->objectName().toLatin1() + ' ' +
                           QUrl::toPercentEncoding(field->property("text").toString()));
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(windowSource);
    auto* window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    QHash<QByteArray, QQuickItem*> fields;
    TextReporter reporter;
    for (const QByteArray& name : {QByteArrayLiteral("single"), QByteArrayLiteral("multi")}) {
        auto* field = window->findChild<QQuickItem*>(QString::fromLatin1(name));
        if (!field)
            return 1;
        fields.insert(name, field);
        QObject::connect(field, SIGNAL(textChanged()), &reporter, SLOT(changed()));
    }
    ParentPipe pipe([&](const QByteArray& command) {
        const QList<QByteArray> parts = command.split(' ');
        QQuickItem* field = fields.value(parts.value(1));
        if (parts.value(0) == "focus" && field) {
            window->requestActivate();
            field->forceActiveFocus();
        } else if (parts.value(0) == "set" && field) {
            field->setProperty("text", QUrl::fromPercentEncoding(parts.value(2)));
        } else if (parts.value(0) == "quit") {
            QCoreApplication::quit();
        }
    });
    ParentPipe::report("ready " + QByteArray::number(qulonglong(window->winId())));
    return application.exec();
}

#include "QuickFieldsWindow.moc"
