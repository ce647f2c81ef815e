#pragma once

#include <Shared/Config/AppConfig.h>
#include <Shared/Models/DictationContext.h>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <Models/FrontmostApplication.h>
#include <Models/PasteboardSnapshot.h>
#include <Services/AccessibilityService.h>
#include <Services/DesktopServices.h>
#include <functional>
#include <optional>
#include <utility>

namespace OrvoKeyboardHelper {

// Learns where a dictation will land: the front application, the focused field's text around the cursor
// and its selection, the focused window's title, and at richer levels the text around the field and the
// visible text of the window. Every read is bounded in time and every failure leaves its field absent. A
// password field yields no text at all. Main thread; the accessibility reads run on the service's thread.
class ContextCollector : public QObject {
    Q_OBJECT

public:
    // What the focused field reported, read in one go on the service's thread.
    struct FieldReading {
        std::optional<QString> role;
        std::optional<QString> value;
        std::optional<AccessibilityService::Range> range;
        std::optional<QString> selectedText;
        std::optional<QString> domId;
        std::optional<QString> domClasses;
        bool hasEditableAncestor = false;
        bool secure = false;
        std::optional<bool> selectedTextSettable;
        std::optional<bool> valueSettable;
    };

    struct CopyPollOutcome {
        int polls = 0;
        bool changed = false;
    };

    static constexpr qsizetype beforeCursorCharacters = 500;
    static constexpr qsizetype afterCursorCharacters = 200;
    static constexpr qsizetype surroundingCharacters = 1000;
    static constexpr qsizetype visibleTextCharacters = 10000;
    static constexpr int copyPollLimit = 30;
    static constexpr int copyQuietPolls = 5;
    // How long the copy fallback may take to save the user's clipboard before it copies.
    static constexpr double clipboardSaveBudget = 0.5;

    explicit ContextCollector(DesktopServices desktop, QObject* parent = nullptr);
    static ContextCollector& shared();

    QCoro::Task<OrvoKeyboard::DictationContext>
    collect(bool skipClipboardFallback, OrvoKeyboard::AppConfig::ContextLevel level, bool allowSelectedText);
    // Reads the user's clipboard whole, before a copy replaces it; nothing when it cannot be.
    using ClipboardSave = std::function<QCoro::Task<std::optional<PasteboardSnapshot>>()>;
    // The front application's selection by a synthetic copy; the clipboard is left as it was, saved
    // through `save` (by default a read of its own within clipboardSaveBudget). An application that keeps
    // its accessible tree off and holds no selection (see holdsNoSelection()) is not asked.
    QCoro::Task<std::optional<QString>> getSelectedTextViaClipboard(ClipboardSave save = {});

    // The input context a field reading gives; the flag says the copy fallback should supply the selection.
    static std::pair<OrvoKeyboard::InputContext, bool> inputContextFromReading(const FieldReading& reading,
                                                                               OrvoKeyboard::AppType appType,
                                                                               bool allowSelectedText,
                                                                               bool skipClipboardFallback);
    // Polls until the copy changed the clipboard and it stayed quiet for 5 polls, or 30 polls in all.
    static QCoro::Task<CopyPollOutcome> pollForCopy(qint64 initialCount,
                                                    std::function<QCoro::Task<qint64>()> nextPoll);
    static bool detectMarkdownSupport(OrvoKeyboard::AppType appType,
                                      const std::optional<QString>& domClasses);
    // Whether `front`, which tells nothing of its field, holds no selection: the user pressed the first
    // pointer button into its window after it last took the primary selection, or it took none since.
    static bool holdsNoSelection(Pasteboard& pasteboard, const FrontmostApplication& front);

private:
    struct SelectionAccess {
        bool trusted = false;
        // The application keeps its accessible tree off.
        bool treeOff = false;
    };
    QCoro::Task<SelectionAccess> selectionAccess(const std::optional<FrontmostApplication>& front);
    // The focused field's input context, and whether its application let the read run out of time.
    struct InputRead {
        std::optional<OrvoKeyboard::InputContext> input;
        bool outOfTime = false;
    };
    QCoro::Task<InputRead> collectInputContext(std::optional<FrontmostApplication> front,
                                               bool skipClipboardFallback, bool allowSelectedText);

    DesktopServices m_desktop;
};

} // namespace OrvoKeyboardHelper
