#include <TessimarCore/Services/Audio/AudioRecorderError.h>

#include <QCoreApplication>

namespace TessimarCore {

QString AudioRecorderError::errorDescription() const {
    switch (m_code) {
    case Code::recordingFailed:
        return QCoreApplication::translate("TessimarCore", "Recording failed") + QStringLiteral(": ") +
               m_message;
    case Code::fileReadFailed:
        return QCoreApplication::translate("TessimarCore", "The recording could not be read.");
    case Code::notAuthorized:
        return QCoreApplication::translate("TessimarCore", "Microphone access is not allowed.");
    case Code::noAudioInput:
        return QCoreApplication::translate("TessimarCore", "No microphone is available.");
    case Code::invalidState:
        return QCoreApplication::translate("TessimarCore", "The recorder is not recording.");
    case Code::fileNotFound:
        return QCoreApplication::translate("TessimarCore", "The recording file was not found.");
    }
    return {};
}

QString AudioRecorderError::technicalDescription() const {
    static const char* const names[] = {"recordingFailed", "fileReadFailed", "notAuthorized",
                                        "noAudioInput",    "invalidState",   "fileNotFound"};
    const QString name = QLatin1String(names[static_cast<int>(m_code)]);
    return m_message.isEmpty() ? name : name + QStringLiteral(": ") + m_message;
}

} // namespace TessimarCore
