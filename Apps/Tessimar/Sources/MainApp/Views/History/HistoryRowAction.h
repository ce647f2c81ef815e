#pragma once

#include <QString>
#include <QVariantMap>

namespace OrvoKeyboard {

// One entry of a history row's buttons or menus, as the view draws it: what it does, its text (already
// localised; the tooltip of a button), its symbol and tint, and whether it is enabled, destructive, busy
// (a progress indicator in place of the symbol) or a divider.
struct HistoryRowAction {
    // "copy", "retry", "retryFromRecording", "feedback", "play", "more", "viewDetails", "deleteRecording",
    // "delete", or "divider".
    QString action;
    QString title;
    QString accessibleName;
    QString symbol;
    // "secondary", "primary" or "green".
    QString tint = QStringLiteral("secondary");
    bool enabled = true;
    bool destructive = false;
    bool busy = false;

    static HistoryRowAction divider() { return {QStringLiteral("divider"), {}, {}, {}}; }

    QVariantMap toVariant() const {
        return {{QStringLiteral("action"), action},
                {QStringLiteral("title"), title},
                {QStringLiteral("accessibleName"), accessibleName.isEmpty() ? title : accessibleName},
                {QStringLiteral("symbol"), symbol},
                {QStringLiteral("tint"), tint},
                {QStringLiteral("enabled"), enabled},
                {QStringLiteral("destructive"), destructive},
                {QStringLiteral("busy"), busy}};
    }

    friend bool operator==(const HistoryRowAction&, const HistoryRowAction&) = default;
};

} // namespace OrvoKeyboard
