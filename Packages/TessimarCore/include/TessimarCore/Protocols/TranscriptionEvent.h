#pragma once

#include <QString>

#include <utility>

namespace TessimarCore {

// What a running transcription reports.
class TranscriptionEvent {
public:
    enum class Kind {
        partial,   // text(), confidence(): an interim transcript of the speech so far
        final,     // text(): the final transcript of a segment or of the whole recording
        error,     // text(): a failure message
        silence,   // duration(): seconds of silence so far
        vadFailed, // voice-activity detection found no speech
    };

    static TranscriptionEvent partial(QString text, float confidence) {
        TranscriptionEvent event(Kind::partial, std::move(text));
        event.m_confidence = confidence;
        return event;
    }
    static TranscriptionEvent final(QString text) { return TranscriptionEvent(Kind::final, std::move(text)); }
    static TranscriptionEvent error(QString message) {
        return TranscriptionEvent(Kind::error, std::move(message));
    }
    static TranscriptionEvent silence(double duration) {
        TranscriptionEvent event(Kind::silence);
        event.m_duration = duration;
        return event;
    }
    static TranscriptionEvent vadFailed() { return TranscriptionEvent(Kind::vadFailed); }

    Kind kind() const { return m_kind; }
    QString text() const { return m_text; }
    float confidence() const { return m_confidence; }
    double duration() const { return m_duration; }

    friend bool operator==(const TranscriptionEvent&, const TranscriptionEvent&) = default;

private:
    explicit TranscriptionEvent(Kind kind, QString text = {})
        : m_kind(kind)
        , m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
    float m_confidence = 0;
    double m_duration = 0;
};

} // namespace TessimarCore
