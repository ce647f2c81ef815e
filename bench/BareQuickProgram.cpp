// The smallest Qt Quick program with a window like the main program's: one 1080 by 640 window showing
// one page of controls. The main program's cold start to its first frame is measured beside it.

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    title: "BareQuickProgram"
    width: 1080
    height: 640
    visible: true
    Pane {
        anchors.fill: parent
        ColumnLayout {
            anchors.centerIn: parent
            Label { text: "Sign in"; font.pixelSize: 28 }
            TextField { placeholderText: "E-mail address"; Layout.preferredWidth: 320 }
            Button { text: "Continue"; Layout.fillWidth: true }
        }
    }
}
)");
    return engine.rootObjects().isEmpty() ? 1 : QApplication::exec();
}
