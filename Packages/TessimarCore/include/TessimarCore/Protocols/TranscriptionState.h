#pragma once

#include <QString>

#include <utility>

namespace TessimarCore {

// Where a transcription service stands.
class TranscriptionState {
public:
    enum class Kind {
        completed, // text(): the final transcript
        failed,    // text(): the user-facing failure text
        idle,
        requestingPermission,
        ready,
        recording,
        processing,
    };

    static TranscriptionState completed(QString transcript) {
        return TranscriptionState(Kind::completed, std::move(transcript));
    }
    static TranscriptionState failed(QString message) {
        return TranscriptionState(Kind::failed, std::move(message));
    }
    static TranscriptionState idle() { return TranscriptionState(Kind::idle); }
    static TranscriptionState requestingPermission() {
        return TranscriptionState(Kind::requestingPermission);
    }
    static TranscriptionState ready() { return TranscriptionState(Kind::ready); }
    static TranscriptionState recording() { return TranscriptionState(Kind::recording); }
    static TranscriptionState processing() { return TranscriptionState(Kind::processing); }

    Kind kind() const { return m_kind; }
    QString text() const { return m_text; }

    bool isRecording() const { return m_kind == Kind::recording; }
    bool isProcessing() const { return m_kind == Kind::processing; }
    bool isActive() const { return isRecording() || isProcessing(); }
    // A fixed English status line (not localised).
    QString statusText() const;

    friend bool operator==(const TranscriptionState&, const TranscriptionState&) = default;

private:
    explicit TranscriptionState(Kind kind, QString text = {})
        : m_kind(kind)
        , m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};

} // namespace TessimarCore
