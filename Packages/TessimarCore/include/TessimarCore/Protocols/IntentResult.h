#pragma once

#include <TessimarCore/Protocols/VoiceIntent.h>

#include <QList>

#include <utility>

namespace TessimarCore {

// Whether an utterance is an editing command or dictated content.
class IntentResult {
public:
    enum class Kind {
        command,   // intent()
        ambiguous, // candidates()
        content,   // the utterance is dictation
    };

    static IntentResult command(VoiceIntent intent) { return IntentResult(Kind::command, {intent}); }
    static IntentResult ambiguous(QList<VoiceIntent> candidates) {
        return IntentResult(Kind::ambiguous, std::move(candidates));
    }
    static IntentResult content() { return IntentResult(Kind::content, {}); }

    Kind kind() const { return m_kind; }
    VoiceIntent intent() const { return m_intents.first(); }
    QList<VoiceIntent> candidates() const { return m_intents; }
    // 0.5 for an ambiguous result, 1.0 otherwise.
    float confidence() const { return m_kind == Kind::ambiguous ? 0.5f : 1.0f; }

    friend bool operator==(const IntentResult&, const IntentResult&) = default;

private:
    IntentResult(Kind kind, QList<VoiceIntent> intents)
        : m_kind(kind)
        , m_intents(std::move(intents)) {}

    Kind m_kind;
    QList<VoiceIntent> m_intents;
};

} // namespace TessimarCore
