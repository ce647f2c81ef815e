#include <TessimarCore/Models/LocalizedText.h>
#include <TessimarCore/StateMachine/AppFatalError.h>

namespace TessimarCore {

QString AppFatalError::caseName() const {
    return std::visit(Overloaded{
                          [](const TranscriptionFailed&) { return QStringLiteral("transcriptionFailed"); },
                          [](const Unknown&) { return QStringLiteral("unknown"); },
                          [](const auto& plain) { return QString::fromLatin1(plain.name); },
                      },
                      m_value);
}

QString AppFatalError::localizedDescription() const {
    return std::visit(Overloaded{
                          [](const TranscriptionFailed& failed) { return failed.message; },
                          [](const Unknown& unknown) { return unknown.message; },
                          [](const MicrophoneNotAuthorized&) {
                              return localizedText(
                                  "error.microphoneNotAuthorized",
                                  "Microphone access is not allowed. Allow it in the system settings.");
                          },
                          [](const NoAudioInput&) {
                              return localizedText("error.noAudioInput", "No microphone was found.");
                          },
                          [](const ClamshellNoAudioInput&) {
                              return localizedText("error.clamshellNoAudioInput",
                                                   "No microphone is available while the lid is closed.");
                          },
                          [](const NotAuthenticated&) {
                              return localizedText("error.notAuthenticated", "Please sign in to continue.");
                          },
                      },
                      m_value);
}

} // namespace TessimarCore
