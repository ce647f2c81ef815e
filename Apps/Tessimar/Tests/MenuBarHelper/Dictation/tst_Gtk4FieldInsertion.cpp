#include "FocusedFieldParts.h"
#include "FocusedFieldSession.h"

#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateDisplayTestMain.h>

#include <QScopeGuard>
#include <QTest>

#include <Dictation/DictationContexts.h>
#include <Dictation/DictationInsertion.h>
#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/PasteboardSnapshotReader.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::DictationContext;
using Level = OrvoKeyboard::AppConfig::ContextLevel;
using TestSupport::FieldsWindowProcess;

// Dictation into GTK 4 fields of another process: GTK 4 speaks AT-SPI through an implementation of its own
// (no cache object; objects under the window that never say they are showing; a window's first focus event
// for an object it exports only later) and offers no accessible editing. The field's context reads as a GTK
// 3 field's does, and the field of a window that appeared just before the dictation is found.
class tst_Gtk4FieldInsertion : public QObject {
    Q_OBJECT

    std::unique_ptr<FieldsWindowProcess> window;
    std::unique_ptr<Testing::FocusedFieldParts> fields;
    std::shared_ptr<TestSupport::CapturingLog> log;

    // The context of the field at a press, as the session collects it.
    DictationContext contextAtThePress() {
        return TestSupport::await(fields->collector->collect(true, Level::cursor, true));
    }

private Q_SLOTS:
    void initTestCase() {
        log = TestSupport::CapturingLog::install();
        window = std::make_unique<FieldsWindowProcess>(FieldsWindowProcess::Toolkit::gtk4);
        fields = std::make_unique<Testing::FocusedFieldParts>(*window);
        QVERIFY2(fields->waitUntilReady(),
                 "the GTK 4 fields window, the keyboard or accessibility is not there");
    }

    void cleanupTestCase() {
        fields.reset();
        window.reset();
        TestSupport::CapturingLog::uninstall();
    }

    void theFieldsContextIsRead_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("role");
        QTest::newRow("Entry") << QByteArray("single") << QStringLiteral("AXTextField");
        QTest::newRow("TextView") << QByteArray("multi") << QStringLiteral("AXTextArea");
    }

    // The text before the caret and the selection, in UTF-16 units across a character beyond the Basic
    // Multilingual Plane, where GTK counts characters.
    void theFieldsContextIsRead() {
        QFETCH(QByteArray, field);
        QFETCH(QString, role);
        const QString emoji = QString::fromUtf16(u"\U0001F600");
        QVERIFY(window->send("focus " + field));
        QVERIFY(window->set(field, QStringLiteral("ab") + emoji + QStringLiteral(" selected rest")));
        QVERIFY(window->send("select " + field + " 5 8"));
        const DictationContext context = contextAtThePress();
        QVERIFY(context.inputContext);
        QCOMPARE(context.inputContext->elementRole, std::optional(role));
        QVERIFY(context.inputContext->isEditable);
        QCOMPARE(context.inputContext->cursorPosition, std::optional<qint64>(5));
        QCOMPARE(context.inputContext->textBeforeCursor, std::optional(QStringLiteral("ab") + emoji + u' '));
        QCOMPARE(context.inputContext->selectedText, std::optional(QStringLiteral("selected")));
        QCOMPARE(context.inputContext->selectedRangeLength, std::optional<qint64>(8));
        QCOMPARE(context.inputContext->textAfterCursor, std::optional(QStringLiteral(" rest")));
    }

    // A GTK 4 program that set no program name names neither its class nor its application on its window:
    // it is known by its program's name, so that a dictation into it has a context at all.
    void aWindowWithoutAClassHasAnIdentity() {
        QVERIFY(window->send("focus single"));
        QTRY_COMPARE_WITH_TIMEOUT(FrontApplication::shared().processIdentifier(), window->processID(), 30000);
        QCOMPARE(FrontApplication::shared().bundleIdentifier(), QStringLiteral("OrvoTestGtk4FieldsWindow"));
        QCOMPARE(FrontApplication::shared().localizedName(), QStringLiteral("OrvoTestGtk4FieldsWindow"));
    }

    // A service that met no focus event of the window finds its focused field in the window's tree, where
    // GTK 4 says "showing" of the window alone.
    void theFocusedFieldIsFoundWithoutAFocusEvent() {
        QVERIFY(window->send("focus single"));
        AtspiAccessibilityService service;
        const qint64 process = window->processID();
        const std::optional<QString> role = TestSupport::await(service.run([&service, process] {
            const AccessibleElement application = service.applicationElement(process);
            return service.role(service.focusedElement(application).element);
        }));
        QCOMPARE(role, std::optional(QStringLiteral("AXTextField")));
    }

    // A window started just before the dictation: its field is the context at the press and takes the
    // text, never the copy prompt.
    void theFieldOfAYoungWindowIsFound() {
        for (int start = 0; start < 5; ++start) {
            FieldsWindowProcess young(FieldsWindowProcess::Toolkit::gtk4);
            QVERIFY(young.waitUntilReady());
            fields->frontWindow = &young;
            const auto front = qScopeGuard([this] { fields->frontWindow = nullptr; });
            const DictationContext context = contextAtThePress();
            QVERIFY2(context.inputContext, qPrintable(QString::number(start)));
            QCOMPARE(context.inputContext->elementRole, std::optional(QStringLiteral("AXTextField")));

            PasteboardSnapshotReader reader;
            const std::unique_ptr<MenuBarAppState> session =
                Testing::focusedFieldSession(*fields, fields->insertionParts(reader));
            session->dictation().start.context = context;
            session->contexts().setCurrentContext(context);
            const QString text = QStringLiteral("young window %1").arg(start);
            TestSupport::await(session->insertion().performAutoInsert(text));
            QVERIFY2(!session->overlayPresenter().overlay().popup, qPrintable(QString::number(start)));
            QTRY_COMPARE(young.text("single"), text);
        }
    }
};

// The clipboard, keys and focus are display-wide: the program works on a display of its own.
int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_Gtk4FieldInsertion>(argc, argv);
}

#include "tst_Gtk4FieldInsertion.moc"
