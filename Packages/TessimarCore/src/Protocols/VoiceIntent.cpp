#include <TessimarCore/Protocols/VoiceIntent.h>

namespace TessimarCore {
namespace {

struct IntentRow {
    const char* rawValue;
    const char* displayName;
    const char* iconName;
    bool isMetaCommand;
    bool requiresTarget;
};

// In case order.
constexpr std::array<IntentRow, 14> intentRows{{
    {"delete", "Delete", "trash", false, true},
    {"replace", "Replace", "arrow.left.arrow.right", false, true},
    {"insert", "Insert", "plus", false, false},
    {"undo", "Undo", "arrow.uturn.backward", true, false},
    {"redo", "Redo", "arrow.uturn.forward", true, false},
    {"clear", "Clear", "xmark.circle", true, false},
    {"newParagraph", "New Paragraph", "paragraph", false, false},
    {"refine", "Refine", "sparkles", false, true},
    {"changeTone", "Change Tone", "waveform", false, true},
    {"shorten", "Shorten", "arrow.down.left.and.arrow.up.right", false, true},
    {"expand", "Expand", "arrow.up.left.and.arrow.down.right", false, true},
    {"copy", "Copy", "doc.on.doc", true, false},
    {"send", "Send", "paperplane", true, false},
    {"cancel", "Cancel", "xmark", true, false},
}};

const IntentRow& row(VoiceIntent intent) {
    return intentRows[static_cast<std::size_t>(static_cast<VoiceIntent::Value>(intent))];
}

} // namespace

const std::array<VoiceIntent, 14>& VoiceIntent::allCases() {
    static const std::array<VoiceIntent, 14> cases{remove, replace,      insert, undo,       redo,
                                                   clear,  newParagraph, refine, changeTone, shorten,
                                                   expand, copy,         send,   cancel};
    return cases;
}

std::optional<VoiceIntent> VoiceIntent::fromRawValue(const QString& rawValue) {
    for (const VoiceIntent intent : allCases()) {
        if (intent.rawValue() == rawValue)
            return intent;
    }
    return std::nullopt;
}

QString VoiceIntent::rawValue() const {
    return QString::fromLatin1(row(*this).rawValue);
}

QString VoiceIntent::displayName() const {
    return QString::fromLatin1(row(*this).displayName);
}

QString VoiceIntent::iconName() const {
    return QString::fromLatin1(row(*this).iconName);
}

bool VoiceIntent::isMetaCommand() const {
    return row(*this).isMetaCommand;
}

bool VoiceIntent::requiresTarget() const {
    return row(*this).requiresTarget;
}

} // namespace TessimarCore
