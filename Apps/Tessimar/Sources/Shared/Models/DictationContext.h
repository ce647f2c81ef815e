#pragma once

#include <Shared/Models/AppType.h>
#include <Shared/Models/BrowserContext.h>
#include <Shared/Models/InputContext.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// Where a dictation goes: the front application and its kind, the focused window, a browser's page, the
// focused field and the text visible on screen.
struct DictationContext {
    QString bundleId;
    QString appName;
    AppType appType = AppType::other;
    std::optional<QString> windowTitle;
    std::optional<BrowserContext> browserContext;
    std::optional<InputContext> inputContext;
    std::optional<QString> visibleScreenText;
    // The application tells nothing of its field, and is known to hold no selection there: the primary
    // selection, which it takes whenever the user selects, is another program's, or the user clicked into
    // its window since it took it. Learnt where the context is collected; never stored.
    bool holdsNoSelection = false;
    // The process of the application in front, where the context was collected; 0 when unknown. Another
    // process of the same application (another profile of a browser, say) has a tree and a field of its own.
    // Never stored.
    qint64 processIdentifier = 0;

    QJsonObject toJson() const;
    // Throws CommonKit::DecodingError: "bundleId", "appName" and "appType" are required, and a nested object
    // that does not decode fails the whole context.
    static DictationContext fromJson(const QJsonObject& object);

    friend bool operator==(const DictationContext&, const DictationContext&) = default;
};

} // namespace OrvoKeyboard
