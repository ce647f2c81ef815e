#include <TessimarCore/Models/LocalizedStrings.h>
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
    return std::visit(
        Overloaded{
            [](const TranscriptionFailed& failed) { return failed.message; },
            [](const Unknown& unknown) { return unknown.message; },
            [](const MicrophoneNotAuthorized&) {
                return LocalizedStrings::localized(QStringLiteral("error.microphoneNotAuthorized"));
            },
            [](const NoAudioInput&) {
                return LocalizedStrings::localized(QStringLiteral("error.noAudioInput"));
            },
            [](const ClamshellNoAudioInput&) {
                return LocalizedStrings::localized(QStringLiteral("error.clamshellNoAudioInput"));
            },
            [](const NotAuthenticated&) {
                return LocalizedStrings::localized(QStringLiteral("error.notAuthenticated"));
            },
        },
        m_value);
}

} // namespace TessimarCore
