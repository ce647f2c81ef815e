#include "FocusedFieldParts.h"
#include "FocusedFieldSession.h"

#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateDisplayTestMain.h>

#include <QTest>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationInsertion.h>
#include <Platform/X11/PasteboardSnapshotReader.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::DictationContext;
using Level = OrvoKeyboard::AppConfig::ContextLevel;
using LogType = TestSupport::CapturingLog::Type;

// Dictation into Qt Quick fields of another process, as the main program's own practice fields are: Qt
// Quick offers their text to accessibility but no accessible editing, so the accessible insertion is
// refused and the text goes in by paste, or by keys under input-method emulation. That is the expected
// way into such a field: the log names the route and holds no error.
class tst_QuickFieldInsertion : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::FieldsWindowProcess> window;
    std::unique_ptr<Testing::FocusedFieldParts> fields;
    std::shared_ptr<TestSupport::CapturingLog> log;

private Q_SLOTS:
    void initTestCase() {
        log = TestSupport::CapturingLog::install();
        window = std::make_unique<TestSupport::FieldsWindowProcess>(
            TestSupport::FieldsWindowProcess::Toolkit::qtQuick);
        fields = std::make_unique<Testing::FocusedFieldParts>(*window);
        QVERIFY2(fields->waitUntilReady(),
                 "the Qt Quick fields window, the keyboard or accessibility is not there");
    }

    void cleanupTestCase() {
        fields.reset();
        window.reset();
        TestSupport::CapturingLog::uninstall();
    }

    void theTextGoesInByTheFallbackWithoutAnError_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<bool>("emulation");
        QTest::addColumn<QString>("route");
        QTest::newRow("TextField, paste") << QByteArray("single") << false << QStringLiteral("paste");
        QTest::newRow("TextArea, paste") << QByteArray("multi") << false << QStringLiteral("paste");
        QTest::newRow("TextArea, typing") << QByteArray("multi") << true << QStringLiteral("typing");
    }

    void theTextGoesInByTheFallbackWithoutAnError() {
        QFETCH(QByteArray, field);
        QFETCH(bool, emulation);
        QFETCH(QString, route);
        PasteboardSnapshotReader reader;
        const std::unique_ptr<MenuBarAppState> session =
            Testing::focusedFieldSession(*fields, fields->insertionParts(reader));
        session->insertion().setInputMethodEmulationEnabled(emulation);
        QVERIFY(window->set(field, QString()));
        QVERIFY(window->send("focus " + field));
        const DictationContext start = TestSupport::await(fields->collector->collect(true, Level::off, true));
        session->dictation().start.context = start;
        session->contexts().setCurrentContext(start);
        const qsizetype errors = log->countAt(LogType::error);
        const qsizetype refused =
            log->countAt(LogType::info, QStringLiteral("AX insertion failed (AXError -25200)"));
        const qsizetype routes = log->count(QStringLiteral("Insertion route: ") + route);
        const QString text = QStringLiteral("practice makes perfect");
        const qsizetype shown = window->changes(field).count(text);
        TestSupport::await(session->insertion().performAutoInsert(text));
        QTRY_COMPARE(window->text(field), text);
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QCOMPARE(log->countAt(LogType::info, QStringLiteral("AX insertion failed (AXError -25200)")),
                 refused + 1);
        QCOMPARE(log->count(QStringLiteral("Insertion route: ") + route), routes + 1);
        QCOMPARE(log->countAt(LogType::error), errors);
        QCOMPARE(window->changes(field).count(text), shown + 1);
    }
};

// The clipboard, keys and focus are display-wide: the program works on a display of its own.
int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_QuickFieldInsertion>(argc, argv);
}

#include "tst_QuickFieldInsertion.moc"
