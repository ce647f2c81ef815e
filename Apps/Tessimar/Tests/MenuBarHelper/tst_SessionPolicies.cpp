#include <TestSupport/TestMain.h>

#include <QTest>

#include <Services/EditSelectionClipboardFallbackPolicy.h>
#include <Services/PasteInsertionContextPolicy.h>

using namespace OrvoKeyboardHelper;
using OrvoKeyboard::AppType;
using OrvoKeyboard::DictationContext;
using OrvoKeyboard::InputContext;

Q_DECLARE_METATYPE(AppType)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// The field is described by one letter: n no input context, r a read-only one, e an editable one.
DictationContext makeContext(AppType type, const QString& bundleId, const QString& appName, char field,
                             const std::optional<QString>& selectedText = std::nullopt,
                             std::optional<qint64> rangeLength = std::nullopt) {
    DictationContext context;
    context.appType = type;
    context.bundleId = bundleId;
    context.appName = appName;
    if (field != 'n') {
        InputContext input;
        input.isEditable = field == 'e';
        input.selectedText = selectedText;
        input.selectedRangeLength = rangeLength;
        context.inputContext = input;
    }
    return context;
}

} // namespace

class tst_SessionPolicies : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void forcedClipboardFallback_data() {
        QTest::addColumn<AppType>("type");
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<QString>("appName");
        QTest::addColumn<char>("field");
        QTest::addColumn<bool>("forced");
        QTest::newRow("browser, editable field") << AppType::browser << "org.mozilla.firefox"
                                                 << "Firefox" << 'e' << false;
        QTest::newRow("browser, no input context") << AppType::browser << "org.mozilla.firefox"
                                                   << "Firefox" << 'n' << true;
        QTest::newRow("browser, read-only field") << AppType::browser << "org.mozilla.firefox"
                                                  << "Firefox" << 'r' << true;
        QTest::newRow("browser named like a listed one") << AppType::browser << "com.feishu.web"
                                                         << "Web" << 'e' << true;
        QTest::newRow("chat by identifier, any case") << AppType::chat << "com.tencent.XinWeChat"
                                                      << "Chat" << 'e' << true;
        QTest::newRow("lark") << AppType::other << "com.larksuite.app"
                              << "Suite" << 'e' << true;
        QTest::newRow("mail, exact identifier") << AppType::other << "com.apple.mail"
                                                << "Mail" << 'e' << true;
        QTest::newRow("mail, longer identifier") << AppType::other << "com.apple.mail.helper"
                                                 << "Mail" << 'e' << false;
        QTest::newRow("name Cursor, other identifier") << AppType::ide << "org.example.editor"
                                                       << "Cursor" << 'e' << true;
        QTest::newRow("obsidian identifier") << AppType::other << "md.obsidian"
                                             << "Notes" << 'e' << true;
        QTest::newRow("plain editor") << AppType::ide << "org.kde.kate"
                                      << "Kate" << 'n' << false;
    }
    void forcedClipboardFallback() {
        QFETCH(AppType, type);
        QFETCH(QString, bundleId);
        QFETCH(QString, appName);
        QFETCH(char, field);
        const DictationContext context = makeContext(type, bundleId, appName, field);
        QTEST(EditSelectionClipboardFallbackPolicy::shouldForceClipboardFallbackWithoutAXSelectionSignal(
                  context),
              "forced");
    }

    void editActivation_data() {
        QTest::addColumn<bool>("hasContext");
        QTest::addColumn<bool>("voiceEdit");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<AppType>("type");
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<char>("field");
        QTest::addColumn<std::optional<QString>>("selected");
        QTest::addColumn<std::optional<qint64>>("range");
        QTest::addColumn<bool>("mayActivate");
        const std::optional<QString> none;
        const std::optional<QString> blank = QStringLiteral("  \uFFFC ");
        const std::optional<QString> word = QStringLiteral("hello");
        const std::optional<qint64> noRange;
        QTest::newRow("voice edit off") << true << false << false << AppType::other << "a" << 'e' << word
                                        << std::optional<qint64>(5) << false;
        QTest::newRow("already editing") << true << true << true << AppType::other << "a" << 'e' << word
                                         << std::optional<qint64>(5) << false;
        QTest::newRow("no context") << false << true << false << AppType::other << "a" << 'e' << word
                                    << std::optional<qint64>(5) << false;
        QTest::newRow("meaningful selection")
            << true << true << false << AppType::other << "a" << 'e' << word << noRange << true;
        QTest::newRow("meaningful selection, range 0") << true << true << false << AppType::other << "a"
                                                       << 'e' << word << std::optional<qint64>(0) << false;
        QTest::newRow("blank selection, range 5") << true << true << false << AppType::other << "a" << 'e'
                                                  << blank << std::optional<qint64>(5) << true;
        QTest::newRow("blank selection, range 0") << true << true << false << AppType::other << "a" << 'e'
                                                  << blank << std::optional<qint64>(0) << false;
        QTest::newRow("symbol only") << true << true << false << AppType::other << "a" << 'e'
                                     << std::optional<QString>(QStringLiteral("€")) << noRange << true;
        QTest::newRow("terminal, meaningful, no range")
            << true << true << false << AppType::terminal << "a" << 'e' << word << noRange << true;
        QTest::newRow("terminal, range 5, no text") << true << true << false << AppType::terminal << "a"
                                                    << 'e' << none << std::optional<qint64>(5) << false;
        QTest::newRow("negative range falls to the fallback rule")
            << true << true << false << AppType::other << "md.obsidian" << 'e' << none
            << std::optional<qint64>(-1) << true;
        QTest::newRow("no input context, plain application")
            << true << true << false << AppType::other << "org.kde.kate" << 'n' << none << noRange << false;
        QTest::newRow("no input context, browser") << true << true << false << AppType::browser
                                                   << "org.mozilla.firefox" << 'n' << none << noRange << true;
    }
    void editActivation() {
        QFETCH(bool, hasContext);
        QFETCH(bool, voiceEdit);
        QFETCH(bool, editing);
        QFETCH(AppType, type);
        QFETCH(QString, bundleId);
        QFETCH(char, field);
        QFETCH(std::optional<QString>, selected);
        QFETCH(std::optional<qint64>, range);
        std::optional<DictationContext> context;
        if (hasContext)
            context = makeContext(type, bundleId, QStringLiteral("App"), field, selected, range);
        QTEST(EditSelectionClipboardFallbackPolicy::mayActivateEditAfterConfigBinding(context, voiceEdit,
                                                                                      editing),
              "mayActivate");
    }

    void pasteRules_data() {
        QTest::addColumn<bool>("hasContext");
        QTest::addColumn<AppType>("type");
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<char>("field");
        QTest::addColumn<bool>("allowsPaste");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("editingSelection");
        QTest::addColumn<bool>("probe");
        QTest::addColumn<bool>("skip");
        QTest::newRow("no context") << false << AppType::chat << "com.wecom.app" << 'n' << false
                                    << "focused_element_unknown" << true << false << false;
        QTest::newRow("wecom, editing, other reason")
            << true << AppType::chat << "com.WeCom.app" << 'n' << true << "focused_element_editable" << true
            << false << false;
        QTest::newRow("wecom, editing, unknown element")
            << true << AppType::chat << "com.wecom.app" << 'n' << true << "focused_element_unknown" << true
            << true << true;
        QTest::newRow("wecom, editing, paste refused") << true << AppType::chat << "com.wecom.app" << 'r'
                                                       << false << "not_editable" << true << true << true;
        QTest::newRow("wecom, not editing, unknown element")
            << true << AppType::chat << "com.wecom.app" << 'n' << true << "focused_element_unknown" << false
            << false << true;
        QTest::newRow("wecom, editing, editable field")
            << true << AppType::chat << "com.wecom.app" << 'e' << false << "focused_element_unknown" << true
            << false << false;
        QTest::newRow("xinwechat, unknown element")
            << true << AppType::chat << "com.tencent.xinWeChat" << 'e' << true << "focused_element_unknown"
            << false << true << false;
        QTest::newRow("chat, paste menu enabled") << true << AppType::chat << "org.example.chat" << 'n'
                                                  << false << "paste_menu_enabled" << false << false << false;
        QTest::newRow("chat, paste allowed") << true << AppType::chat << "org.example.chat" << 'n' << true
                                             << "focused_element_editable" << false << false << false;
        QTest::newRow("xinwechat not a chat type")
            << true << AppType::other << "com.tencent.xinwechat" << 'n' << false << "focused_element_unknown"
            << true << false << false;
        QTest::newRow("browser, no field, paste allowed")
            << true << AppType::browser << "org.mozilla.firefox" << 'n' << true << "focused_element_editable"
            << false << false << false;
        QTest::newRow("browser, no field, unknown element")
            << true << AppType::browser << "org.mozilla.firefox" << 'n' << true << "focused_element_unknown"
            << false << false << true;
        QTest::newRow("browser, no field, paste refused")
            << true << AppType::browser << "org.mozilla.firefox" << 'r' << false << "paste_menu_enabled"
            << false << false << true;
        QTest::newRow("browser, editable field")
            << true << AppType::browser << "org.mozilla.firefox" << 'e' << false << "focused_element_unknown"
            << true << false << false;
        QTest::newRow("terminal never skips")
            << true << AppType::terminal << "org.gnome.terminal" << 'n' << false << "focused_element_unknown"
            << false << false << false;
    }
    void pasteRules() {
        QFETCH(bool, hasContext);
        QFETCH(AppType, type);
        QFETCH(QString, bundleId);
        QFETCH(char, field);
        QFETCH(bool, allowsPaste);
        QFETCH(QString, reason);
        QFETCH(bool, editingSelection);
        std::optional<DictationContext> context;
        if (hasContext)
            context = makeContext(type, bundleId, QStringLiteral("App"), field);
        const PasteFallbackDecision decision{allowsPaste, reason};
        QTEST(PasteInsertionContextPolicy::shouldProbePasteMenu(context, decision, editingSelection),
              "probe");
        QTEST(PasteInsertionContextPolicy::shouldSkipPasteFallback(context, decision, editingSelection),
              "skip");
        // Editing a selection never changes whether the fallback is skipped.
        QTEST(PasteInsertionContextPolicy::shouldSkipPasteFallback(context, decision, !editingSelection),
              "skip");
    }
};

ORVO_TEST_MAIN(tst_SessionPolicies)
#include "tst_SessionPolicies.moc"
