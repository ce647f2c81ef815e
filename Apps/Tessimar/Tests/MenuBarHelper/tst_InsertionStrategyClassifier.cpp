#include <TestSupport/TestMain.h>

#include <Models/FieldCapabilityKey.h>
#include <Services/InsertionStrategyClassifier.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::AppType;

Q_DECLARE_METATYPE(std::optional<QString>)

class tst_InsertionStrategyClassifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decide_data() {
        QTest::addColumn<int>("appType");
        QTest::addColumn<std::optional<QString>>("role");
        QTest::addColumn<std::optional<QString>>("classes");
        QTest::addColumn<int>("strategy");
        QTest::addColumn<int>("confidence");
        QTest::addColumn<QString>("reason");
        using S = InsertionStrategy;
        using C = CapabilityConfidence;
        const std::optional<QString> none;
        const auto text = [](const char* value) { return std::optional(QString::fromUtf8(value)); };

        QTest::addRow("a Monaco class spelt with capitals in a browser")
            << int(AppType::browser) << none << text("editor Monaco-Editor") << int(S::cursorAnchored)
            << int(C::high) << "Monaco editor (VS Code / Cursor / web)";
        QTest::addRow("Monaco outranks a terminal")
            << int(AppType::terminal) << none << text("monaco") << int(S::cursorAnchored) << int(C::high)
            << "Monaco editor (VS Code / Cursor / web)";
        QTest::addRow("a cm-editor class") << int(AppType::other) << none << text("cm-editor cm-focused")
                                           << int(S::cursorAnchored) << int(C::high) << "CodeMirror editor";
        QTest::addRow("a CodeMirror class") << int(AppType::chat) << none << text("CodeMirror-code")
                                            << int(S::cursorAnchored) << int(C::high) << "CodeMirror editor";
        QTest::addRow("a ProseMirror class")
            << int(AppType::browser) << none << text("ProseMirror") << int(S::cursorAnchored)
            << int(C::medium) << "ProseMirror editor";
        QTest::addRow("a tiptap class") << int(AppType::browser) << none << text("tiptap")
                                        << int(S::cursorAnchored) << int(C::medium) << "tiptap editor";
        QTest::addRow("a DOM list in a terminal")
            << int(AppType::terminal) << none << text("xterm-helper") << int(S::skip) << int(C::high)
            << "terminal — visible buffer only";
        QTest::addRow("an empty DOM list in a browser")
            << int(AppType::browser) << text("AXTextArea") << text("") << int(S::fullTextContains)
            << int(C::medium) << "browser webview — typically readable";
        QTest::addRow("an empty DOM list in a chat program")
            << int(AppType::chat) << none << text("") << int(S::cursorAnchored) << int(C::medium)
            << "webview-hosted element (Electron-like)";
        QTest::addRow("a class that only begins with cm- in an IDE")
            << int(AppType::ide) << none << text("cm-line") << int(S::cursorAnchored) << int(C::medium)
            << "webview-hosted element (Electron-like)";
        QTest::addRow("a native role in a terminal stays a terminal")
            << int(AppType::terminal) << text("AXTextArea") << none << int(S::skip) << int(C::high)
            << "terminal — visible buffer only";
        QTest::addRow("a native text field in an IDE")
            << int(AppType::ide) << text("AXTextField") << none << int(S::fullTextContains) << int(C::high)
            << "native AXTextField";
        QTest::addRow("a native search field")
            << int(AppType::other) << text("AXSearchField") << none << int(S::fullTextContains)
            << int(C::high) << "native AXSearchField";
        QTest::addRow("a native combo box")
            << int(AppType::chat) << text("AXComboBox") << none << int(S::fullTextContains) << int(C::high)
            << "native AXComboBox";
        QTest::addRow("a role that differs in case is not native, in an IDE")
            << int(AppType::ide) << text("axtextfield") << none << int(S::cursorAnchored) << int(C::medium)
            << "IDE (Electron likely)";
        QTest::addRow("a role that differs in case is not native, elsewhere")
            << int(AppType::other) << text("AXTEXTAREA") << none << int(S::fullTextContains) << int(C::low)
            << "default — no strong signals";
        QTest::addRow("no input context in a browser")
            << int(AppType::browser) << none << none << int(S::fullTextContains) << int(C::low)
            << "default — no strong signals";
    }
    void decide() {
        QFETCH(int, appType);
        QFETCH(std::optional<QString>, role);
        QFETCH(std::optional<QString>, classes);
        QFETCH(int, strategy);
        QFETCH(int, confidence);
        QFETCH(QString, reason);
        const InsertionStrategyClassifier::Decision decision = InsertionStrategyClassifier::decide(
            {QStringLiteral("org.example.app"), AppType(appType), role, classes});
        QCOMPARE(int(decision.strategy), strategy);
        QCOMPARE(int(decision.confidence), confidence);
        QCOMPARE(decision.reason, reason);
    }

    void signature_data() {
        QTest::addColumn<std::optional<QString>>("classes");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::addRow("abc") << std::optional<QString>(QStringLiteral("abc"))
                             << std::optional<QString>(QStringLiteral("ba7816bf8f01cfea"));
        QTest::addRow("an empty text has none")
            << std::optional<QString>(QString()) << std::optional<QString>();
        QTest::addRow("an absent text has none") << std::optional<QString>() << std::optional<QString>();
    }
    void signature() {
        QFETCH(std::optional<QString>, classes);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(FieldCapabilityKey::signature(classes), expected);
    }

    void lettersCaseChangesTheSignature() {
        QVERIFY(FieldCapabilityKey::signature(QStringLiteral("Editor")) !=
                FieldCapabilityKey::signature(QStringLiteral("editor")));
    }
};

ORVO_TEST_MAIN(tst_InsertionStrategyClassifier)
#include "tst_InsertionStrategyClassifier.moc"
