#pragma once

#include <CommonKit/Error.h>

#include <QLocale>
#include <QString>

#include <exception>
#include <utility>

namespace TessimarCore {

// The failures of a transcription service. The descriptions are fixed English texts.
class TranscriptionError final : public CommonKit::Error {
public:
    // In this order (the order gives each case its code).
    enum class Kind {
        unsupportedLocale,   // locale()
        recordingFailed,     // message(), underlying() when a cause is known
        transcriptionFailed, // message(), underlying() when a cause is known
        unknown,             // message(), underlying() when a cause is known
        notAuthorized,
        notSupported,
        noAudioInput,
        cancelled,
        sessionInvalidated,
    };

    static TranscriptionError unsupportedLocale(QLocale locale);
    static TranscriptionError recordingFailed(QString message, std::exception_ptr underlying = nullptr) {
        return TranscriptionError(Kind::recordingFailed, std::move(message), std::move(underlying));
    }
    static TranscriptionError transcriptionFailed(QString message, std::exception_ptr underlying = nullptr) {
        return TranscriptionError(Kind::transcriptionFailed, std::move(message), std::move(underlying));
    }
    static TranscriptionError unknown(QString message, std::exception_ptr underlying = nullptr) {
        return TranscriptionError(Kind::unknown, std::move(message), std::move(underlying));
    }
    static TranscriptionError notAuthorized() { return TranscriptionError(Kind::notAuthorized); }
    static TranscriptionError notSupported() { return TranscriptionError(Kind::notSupported); }
    static TranscriptionError noAudioInput() { return TranscriptionError(Kind::noAudioInput); }
    static TranscriptionError cancelled() { return TranscriptionError(Kind::cancelled); }
    static TranscriptionError sessionInvalidated() { return TranscriptionError(Kind::sessionInvalidated); }

    Kind kind() const { return m_kind; }
    QLocale locale() const { return m_locale; }
    QString message() const { return m_message; }
    // The error that caused the failure (a recorder or network error), if known.
    std::exception_ptr underlying() const { return m_underlying; }

    QString errorDescription() const override;
    int errorCode() const override { return static_cast<int>(m_kind); }

private:
    explicit TranscriptionError(Kind kind, QString message = {}, std::exception_ptr underlying = nullptr)
        : m_kind(kind)
        , m_message(std::move(message))
        , m_underlying(std::move(underlying)) {}

    Kind m_kind;
    QLocale m_locale;
    QString m_message;
    std::exception_ptr m_underlying;
};

} // namespace TessimarCore
