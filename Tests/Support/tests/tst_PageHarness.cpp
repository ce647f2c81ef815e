#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A page that misbehaves on request: `fault` names how.
const QByteArray pageHarnessFixture = R"(import QtQuick
Item {
    width: 200; height: 100
    property var source: ({name: "row"})
    property string fault: ""
    Text { text: parent.source.name }
    onFaultChanged: {
        if (fault === "null") source = null
        else if (fault === "console") console.warn("the page complains")
        else if (fault === "initial") Qt.createComponent("Child.qml").createObject(parent, {missing: 1})
    }
}
)";

} // namespace

// The page harness keeps every QML warning while it lives, whichever way QML printed it, and fails the
// running test with them when it goes.
class tst_PageHarness : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

    std::unique_ptr<TestSupport::PageHarness> show() {
        auto harness = std::make_unique<TestSupport::PageHarness>(
            QUrl::fromLocalFile(folder.filePath(QStringLiteral("Page.qml"))), QVariantMap{});
        if (!harness->show())
            return nullptr;
        return harness;
    }

private Q_SLOTS:
    void initTestCase() {
        for (const auto& [name, contents] :
             {std::pair{"Page.qml", pageHarnessFixture},
              std::pair{"Child.qml", QByteArray("import QtQuick\nItem {}\n")}}) {
            QFile file(folder.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
    }

    void keepsEveryWarning_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("warning");
        QTest::addRow("a binding that reads null") << "null"
                                                   << "TypeError: Cannot read property 'name' of null";
        QTest::addRow("a console warning") << "console"
                                           << "the page complains";
        QTest::addRow("a property a created object cannot take") << "initial"
                                                                 << "Setting initial properties failed";
    }
    void keepsEveryWarning() {
        QFETCH(QString, fault);
        QFETCH(QString, warning);
        auto harness = show();
        QVERIFY(harness);
        QVERIFY(harness->warnings().isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        harness->root()->setProperty("fault", fault);
        QTRY_VERIFY(harness->warnings().join(QLatin1Char('\n')).contains(warning));
        // Going, the harness fails the test on what it kept.
        QEXPECT_FAIL("", "the harness fails the test on the warnings it kept", Continue);
        harness.reset();
    }

    void aQuietPageFailsNothing() {
        auto harness = show();
        QVERIFY(harness);
        harness->root()->setProperty("fault", QStringLiteral("none"));
        QTest::qWait(50);
        QVERIFY(harness->warnings().isEmpty());
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_PageHarness>(argc, argv);
}

#include "tst_PageHarness.moc"
