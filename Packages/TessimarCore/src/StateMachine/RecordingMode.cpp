#include <TessimarCore/StateMachine/RecordingMode.h>

namespace TessimarCore {

QString caseName(RecordingMode mode) {
    switch (mode) {
    case RecordingMode::pushToTalk:
        return QStringLiteral("pushToTalk");
    case RecordingMode::handsFree:
        return QStringLiteral("handsFree");
    case RecordingMode::translationModeHandsFree:
        return QStringLiteral("translationModeHandsFree");
    }
    Q_UNREACHABLE();
    return QString();
}

} // namespace TessimarCore
