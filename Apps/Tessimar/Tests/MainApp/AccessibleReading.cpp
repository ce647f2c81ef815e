#include "AccessibleReading.h"

#include <TessimarCore/Models/LocalizedStrings.h>

#include <QRegularExpression>
#include <QSet>

namespace AccessibleReading {

namespace {

struct TextKeys {
    QSet<QString> keys;
    // The keys' first parts: "login", "onboarding", "common", …
    QSet<QString> namespaces;
};

const TextKeys& textKeys() {
    static const TextKeys table = [] {
        TextKeys made;
        for (const QString& key : TessimarCore::LocalizedStrings::sourceKeys()) {
            made.keys.insert(key);
            made.namespaces.insert(key.section(QLatin1Char('.'), 0, 0));
        }
        return made;
    }();
    return table;
}

// A name made like a key of the table, such as "login.codeHelp.open": one of its namespaces, then dotted
// words without spaces.
bool isShapedLikeAKey(const QString& name) {
    static const QRegularExpression dottedWords(QStringLiteral("^[a-z][A-Za-z0-9]*(\\.[A-Za-z0-9]+)+$"));
    return dottedWords.match(name).hasMatch() &&
           textKeys().namespaces.contains(name.section(QLatin1Char('.'), 0, 0));
}

} // namespace

QStringList textKeysAmong(const QList<Node>& nodes) {
    QStringList found;
    for (const Node& node : nodes)
        if (textKeys().keys.contains(node.name) || isShapedLikeAKey(node.name))
            found.append(node.role + QStringLiteral(" '") + node.name + QLatin1Char('\''));
    return found;
}

QStringList unnamedControlsAmong(const QList<Node>& nodes) {
    static const QSet<QString> controls{
        QStringLiteral("push button"),     QStringLiteral("toggle button"), QStringLiteral("check box"),
        QStringLiteral("radio button"),    QStringLiteral("combo box"),     QStringLiteral("list item"),
        QStringLiteral("menu item"),       QStringLiteral("page tab"),      QStringLiteral("link"),
        QStringLiteral("slider"),          QStringLiteral("spin button"),   QStringLiteral("entry"),
        QStringLiteral("check menu item"), QStringLiteral("dialog")};
    QStringList found;
    for (const Node& node : nodes)
        if (controls.contains(node.role) && node.states.contains(QLatin1String("showing")) &&
            node.name.trimmed().isEmpty())
            found.append(node.role);
    return found;
}

QStringList dialogNamesAmong(const QList<Node>& nodes) {
    QStringList names;
    for (const Node& node : nodes)
        if (node.role == QLatin1String("dialog") && node.states.contains(QLatin1String("showing")))
            names.append(node.name);
    return names;
}

std::optional<Node> focused(const QList<Node>& nodes) {
    std::optional<Node> innermost;
    for (const Node& node : nodes)
        if (node.states.contains(QLatin1String("focused")) && (!innermost || node.depth >= innermost->depth))
            innermost = node;
    return innermost;
}

} // namespace AccessibleReading
