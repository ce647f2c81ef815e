#include "InsertionStrategyClassifier.h"

#include <QStringList>

namespace OrvoKeyboardHelper {

namespace {

using OrvoKeyboard::AppType;

const QString terminalReason = QStringLiteral("terminal — visible buffer only");

InsertionStrategyClassifier::Decision decideForWebContent(const QString& domClasses, AppType appType) {
    const QString classes = domClasses.toLower();
    if (classes.contains(QLatin1String("monaco")))
        return {InsertionStrategy::cursorAnchored, CapabilityConfidence::high,
                QStringLiteral("Monaco editor (VS Code / Cursor / web)")};
    if (classes.contains(QLatin1String("cm-editor")) || classes.contains(QLatin1String("codemirror")))
        return {InsertionStrategy::cursorAnchored, CapabilityConfidence::high,
                QStringLiteral("CodeMirror editor")};
    if (classes.contains(QLatin1String("prosemirror")))
        return {InsertionStrategy::cursorAnchored, CapabilityConfidence::medium,
                QStringLiteral("ProseMirror editor")};
    if (classes.contains(QLatin1String("tiptap")))
        return {InsertionStrategy::cursorAnchored, CapabilityConfidence::medium,
                QStringLiteral("tiptap editor")};
    if (appType == AppType::terminal)
        return {InsertionStrategy::skip, CapabilityConfidence::high, terminalReason};
    if (appType == AppType::browser)
        return {InsertionStrategy::fullTextContains, CapabilityConfidence::medium,
                QStringLiteral("browser webview — typically readable")};
    return {InsertionStrategy::cursorAnchored, CapabilityConfidence::medium,
            QStringLiteral("webview-hosted element (Electron-like)")};
}

} // namespace

InsertionStrategyClassifier::Decision InsertionStrategyClassifier::decide(const Input& input) {
    if (input.domClasses)
        return decideForWebContent(*input.domClasses, input.appType);
    if (input.appType == AppType::terminal)
        return {InsertionStrategy::skip, CapabilityConfidence::high, terminalReason};
    static const QStringList nativeRoles{QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                                         QStringLiteral("AXSearchField"), QStringLiteral("AXComboBox")};
    if (input.elementRole && nativeRoles.contains(*input.elementRole))
        return {InsertionStrategy::fullTextContains, CapabilityConfidence::high,
                QStringLiteral("native ") + *input.elementRole};
    if (input.appType == AppType::ide)
        return {InsertionStrategy::cursorAnchored, CapabilityConfidence::medium,
                QStringLiteral("IDE (Electron likely)")};
    return {InsertionStrategy::fullTextContains, CapabilityConfidence::low,
            QStringLiteral("default — no strong signals")};
}

} // namespace OrvoKeyboardHelper
